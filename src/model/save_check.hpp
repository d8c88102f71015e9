#pragma once
// Where a run writes: the save path checked before any work starts, so that an
// impossible path is found before the first download rather than after the last. Both
// the command line and the window check it so.
#include <string>

#include "model/save_target.hpp"

namespace tessaly {

struct SaveCheck {
  std::string csvPath;         // UTF-8, absolute; ".csv" added when the name had no "."
  SaveTarget target;           // the same path (GBK) as the run takes it
  bool packageExists = false;  // a package file is already at csvPath
  std::string problem;         // UTF-8; empty when the path can be used
  bool ok() const { return problem.empty(); }
};

// Checks a save path as typed: it ends in a file name with something before its first
// ".", its folder exists or can be created, the folder is writable, neither the file nor
// the picture folder is taken by something of the other kind. Creates nothing.
SaveCheck checkSaveTarget(const std::string& utf8Path);

}  // namespace tessaly
