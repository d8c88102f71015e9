#pragma once
// Pictures a run wrote that its package names nowhere: those of items in progress when
// the run was stopped or killed (fetched again under new names by the session that
// finished it) and those of items that failed after their pictures came.
#include <string>

namespace tessaly {

// Removes from `pictureFolder` the pictures named as a run names them (32 hexadecimal
// characters + ".tbi" in the folder, 16 + an extension in its title folders) that were
// written at or after `sinceMillis` (milliseconds since the epoch) and that the package at
// `packagePath` does not name. Pictures from before, and any other file, are left alone; links are
// never followed. Returns how many were removed.
int removeUnnamedPictures(const std::string& packagePath, const std::string& pictureFolder,
                          long long sinceMillis);

}  // namespace tessaly
