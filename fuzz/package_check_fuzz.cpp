// A package from anywhere (ours, another program's, a hand edit) read back by the check:
// whatever its bytes, the check ends without a fault and names rows that exist. Picture
// names and description addresses in the input may point anywhere on the machine; the
// check only looks at them.
#include <string>

#include "fuzz_support.hpp"
#include "package/package_check.hpp"
#include "support/file_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  static const tessaly::fuzz::ScratchPath scratch("package_check_fuzz");
  const std::string& folder = scratch.path();
  static const bool made = tessaly::makeDirectories(folder + "/pkg");
  if (!made) fail("cannot make the package folder");
  const std::string_view bytes = tessaly::fuzz::asText(data, size);
  if (!tessaly::writeWholeFile(folder + "/pkg.csv", bytes).ok) fail("cannot write the package");

  const tessaly::PackageCheck check = tessaly::checkPackage(folder + "/pkg.csv");
  if (!check.readable) fail("a written package cannot be read", bytes);
  if (check.rows < 0) fail("a negative row count", bytes);
  for (const tessaly::PackageFinding& f : check.findings)
    if (f.row < 0 || f.row > check.rows) fail("a finding on a row that was not read", bytes);
  if (check.verdict().empty()) fail("no verdict", bytes);
  return 0;
}
