#pragma once
// How the C library's allocator is set up for a long run, before any thread starts.
namespace tessaly {

// The workers, their picture transfers and the crawl threads allocate side by side. The
// C library gives a thread that finds the allocator busy an arena of its own (up to
// eight per core), and memory freed in one arena never serves another, so over a run of
// thousands of items the program's memory creeps up with the run's length. Two arenas
// keep it flat; the threads wait on the network, not on the allocator. Called first
// thing by each program (and by the benchmarks, which run as the programs do).
void limitAllocatorArenas();

// Blocks of 128 KB and more (an answer, a picture on its way) are mapped each on its own
// and given back the moment they are freed, instead of the C library's moving threshold,
// which soon puts them between the blocks that stay. For the window, whose memory a
// long run must not grow; a few system calls per picture. Called first thing.
void keepLargeBlocksApart();

// Hands the memory the allocator holds free back to the system. Freed blocks between the
// blocks a run keeps (log lines, the window's text) stay with the program otherwise: a
// window's resident memory then grows with a long run's length although it uses no more.
// A few milliseconds; the window calls it once a second while a run goes.
void returnFreeMemory();

}  // namespace tessaly
