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

}  // namespace tessaly
