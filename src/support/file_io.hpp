#pragma once
// Files and folders by path text. Paths are GBK texts like every other text of the core;
// this is the one place where they meet the file system, whose names are UTF-8.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The file system's form (UTF-8) of a GBK path. A path's text keeps the characters GBK
// cannot hold in their GB18030 form (see utf8ToPathText), so every name comes back whole.
std::string fileSystemPath(std::string_view gbkPath);
// The core's form of a file system path (a program path found on disk, a path the user
// typed or picked): GBK, and GB18030 for what GBK cannot hold.
std::string gbkPath(std::string_view fileSystemPath);

// The whole file, or nothing when it is missing, is a folder or cannot be read.
std::optional<std::string> readWholeFile(std::string_view gbkPath);

struct WriteResult {
  bool ok = false;
  std::string error;  // why not (GBK; names the path and the system's reason)
};

// Creates or replaces the file with `bytes`, written in place.
WriteResult writeWholeFile(std::string_view gbkPath, std::string_view bytes);
// Removes whatever file or link is at the path and opens a new regular file there
// (O_EXCL, never through a link), with `flags` added to O_WRONLY; the descriptor, or -1
// with errno set.
int openNewFile(std::string_view gbkPath, int flags = 0);
// Creates the file with `bytes` as a new file in the path's place: a file or a symbolic
// link there is replaced, never written through (files the run writes where anybody
// may have put a link).
WriteResult writeNewFile(std::string_view gbkPath, std::string_view bytes);

// What an atomic write does with a symbolic link in the target's place: replace what it
// points at (a file the user keeps as a link), or replace the link itself with a file.
enum class AtLink { FollowIt, ReplaceIt };

// Creates or replaces the file in one step: a temporary file in the same folder is
// written, flushed to disk and renamed over the target, so a reader never sees half a
// file and a failed write leaves the previous contents alone. A replaced file keeps its
// permissions.
WriteResult writeWholeFileAtomically(std::string_view gbkPath, std::string_view bytes,
                                     AtLink atLink = AtLink::FollowIt);
// The same for contents made piece by piece, never held whole in memory: `produce` hands
// each piece to the sink (false once writing has failed; later pieces are ignored) and
// returns an error text (GBK) to abandon the file, or empty text when it is complete.
using FileSink = std::function<bool(std::string_view piece)>;
using FileProducer = std::function<std::string(const FileSink& put)>;
WriteResult writeFileAtomically(std::string_view gbkPath, const FileProducer& produce,
                                AtLink atLink = AtLink::FollowIt);

// Removes the temporary files that writes of `gbkPath` (above) left behind when their
// process was killed between creating and renaming them. Only for a caller that knows
// nobody else writes that path now.
void removeLeftTemporaries(std::string_view gbkPath);

// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool makeDirectories(std::string_view gbkPath);
// The folder part of a path, without its trailing "/" ("" for a bare file name, "/" for
// a file in the root folder).
std::string parentFolder(std::string_view gbkPath);
bool fileExists(std::string_view gbkPath);
// True when the path itself is a symbolic link (whatever it points at).
bool isSymbolicLink(std::string_view gbkPath);
// The bytes an ordinary user may still write on the file system holding the path, or
// nothing when that cannot be told.
std::optional<std::uint64_t> freeDiskBytes(std::string_view gbkPath);

}  // namespace tessaly
