#pragma once
// Files and folders by path text. Paths are GBK texts like every other text of the core;
// this is the one place where they meet the file system, whose names are UTF-8.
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
// Creates or replaces the file in one step: a temporary file in the same folder is
// written, flushed to disk and renamed over the target, so a reader never sees half a
// file and a failed write leaves the previous contents alone. A replaced file keeps its
// permissions; a symbolic link is followed and its target replaced.
WriteResult writeWholeFileAtomically(std::string_view gbkPath, std::string_view bytes);
// The same for contents made piece by piece, never held whole in memory: `produce` hands
// each piece to the sink (false once writing has failed; later pieces are ignored) and
// returns an error text (GBK) to abandon the file, or empty text when it is complete.
using FileSink = std::function<bool(std::string_view piece)>;
using FileProducer = std::function<std::string(const FileSink& put)>;
WriteResult writeFileAtomically(std::string_view gbkPath, const FileProducer& produce);

// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool makeDirectories(std::string_view gbkPath);
// The folder part of a path, without its trailing "/" ("" for a bare file name, "/" for
// a file in the root folder).
std::string parentFolder(std::string_view gbkPath);
bool fileExists(std::string_view gbkPath);

}  // namespace tessaly
