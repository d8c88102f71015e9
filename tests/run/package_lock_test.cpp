/*
 * Tests the per-folder package lock. acquire either takes the lock or reports it held and names
 * the holder's process id. packageHolder only looks and creates nothing, and release leaves no
 * file behind. A leftover file with no lock on it counts as free, and a symbolic link at the lock
 * path is replaced rather than written through.
 */
#include "run/package_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/temp_folder.hpp"
#include "support/file_io.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(PackageLockTest, OneHolderAtATimeNamedByItsProcess) {
  testing::TempFolder folder;
  const std::string pictures = folder.path() + "/pkg";
  ASSERT_TRUE(makeDirectories(pictures));
  EXPECT_FALSE(packageHolder(pictures));
  EXPECT_FALSE(fs::exists(packageLockPath(pictures))) << "looking creates nothing";

  PackageLock first;
  ASSERT_EQ(first.acquire(pictures), PackageLock::Result::Taken) << first.error();
  EXPECT_EQ(packageHolder(pictures), ::getpid());
  // Another open of the lock file is another holder, in this process as in another.
  PackageLock second;
  EXPECT_EQ(second.acquire(pictures), PackageLock::Result::Held);
  // On Held, holder() names the first lock's process, which here is this same test process.
  EXPECT_EQ(second.holder(), ::getpid());

  first.release();
  EXPECT_FALSE(packageHolder(pictures));
  EXPECT_FALSE(fs::exists(packageLockPath(pictures))) << "nothing is left in the folder";
  // The same object that was refused earlier can take the lock once the first one releases it.
  EXPECT_EQ(second.acquire(pictures), PackageLock::Result::Taken);
}

TEST(PackageLockTest, AKilledHoldersFileHoldsNothingAndALinkIsNotFollowed) {
  testing::TempFolder folder;
  const std::string pictures = folder.path() + "/pkg";
  ASSERT_TRUE(makeDirectories(pictures));
  // What a killed holder leaves: its file, without its lock (the kernel dropped it).
  ASSERT_TRUE(writeWholeFile(packageLockPath(pictures), "4194000\n").ok);
  EXPECT_FALSE(packageHolder(pictures));
  PackageLock lock;
  EXPECT_EQ(lock.acquire(pictures), PackageLock::Result::Taken);
  lock.release();

  const std::string target = folder.path() + "/elsewhere.txt";
  ASSERT_TRUE(writeWholeFile(target, "kept").ok);
  // If acquire followed this link it would write into elsewhere.txt; the later check that the
  // target still reads kept shows it was left alone.
  fs::create_symlink(target, packageLockPath(pictures));
  ASSERT_EQ(lock.acquire(pictures), PackageLock::Result::Taken) << lock.error();
  EXPECT_FALSE(fs::is_symlink(packageLockPath(pictures)));
  EXPECT_EQ(readWholeFile(target), "kept");
}

}  // namespace
}  // namespace tessaly
