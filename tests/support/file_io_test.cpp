/*
 * Checks the file helpers against the real file system. Paths given in GBK reach the disk as
 * UTF-8. An atomic replace keeps the old mode bits and leaves no temporary file. A failed write
 * names its target and leaves existing files as they were. A symbolic link is replaced or followed
 * as AtLink asks, and a producer writing through a FileSink lands whole or not at all. Each test
 * works in its own TempFolder, so counting that folder's entries is enough to show nothing was
 * left over.
 */
#include "support/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "common/temp_folder.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::readFileBytes;
using testing::TempFolder;

TEST(FileIo, GbkPathsMeetTheFileSystemAsUtf8) {
  TempFolder temp;
  // The helpers get GBK bytes, but the check below reads through a UTF-8 std::filesystem path, so
  // it passes only if the bytes were converted before reaching the disk; makeDirectories must also
  // create both levels at once.
  const std::string folder = temp.path() + gbk("/宝贝/图片");
  const std::string file = folder + gbk("/数据包.csv");
  ASSERT_TRUE(makeDirectories(folder));
  ASSERT_TRUE(writeWholeFileAtomically(file, "a,b\r\n").ok);

  EXPECT_EQ(readFileBytes(fs::path(temp.path()) / "宝贝" / "图片" / "数据包.csv"), "a,b\r\n");
  EXPECT_EQ(readWholeFile(file), "a,b\r\n");
  EXPECT_TRUE(fileExists(file));
  // parentFolder hands back the GBK text as it was given, not a converted form.
  EXPECT_EQ(parentFolder(file), folder);
}

TEST(FileIo, AtomicReplaceKeepsPermissionsAndLeavesNoTemporaryFile) {
  TempFolder temp;
  const std::string file = temp.path() + "/list.txt";
  // The old contents are longer than the new ones, so a replacement written in place without
  // truncating would leave a visible tail.
  ASSERT_TRUE(writeWholeFile(file, "old contents that are longer").ok);
  // The mode is set by hand so the check below shows the replacement carries it over rather than
  // taking what a fresh file would get.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  ASSERT_TRUE(writeWholeFileAtomically(file, "new").ok);

  EXPECT_EQ(readWholeFile(file), "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Exactly one entry, the list itself: no temporary file from the atomic write stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(FileIo, FailedWritesSayWhyAndKeepWhatWasThere) {
  TempFolder temp;
  const std::string folderAsTarget = temp.path() + "/folder";
  ASSERT_TRUE(makeDirectories(folderAsTarget + "/inner"));
  const std::string file = temp.path() + "/kept.txt";
  ASSERT_TRUE(writeWholeFile(file, "kept").ok);

  // Four targets that fail for different reasons: a missing parent folder, an existing folder, a
  // path under a regular file, and the empty path.
  for (const std::string& target : {temp.path() + "/missing/file.txt", folderAsTarget,
                                    file + "/under-a-file.txt", std::string()}) {
    SCOPED_TRACE(target);
    for (const WriteResult& result :
         {writeWholeFileAtomically(target, "x"), writeWholeFile(target, "x"),
          writeNewFile(target, "x"), writeWholeFileAtomically(target, "x", AtLink::ReplaceIt)}) {
      EXPECT_FALSE(result.ok);
      // The error must quote the target and say more than the quoted path alone; for the empty
      // target that means more than two characters.
      EXPECT_NE(result.error.find(target), std::string::npos);
      EXPECT_GT(result.error.size(), target.size() + 2);
    }
  }
  // None of the sixteen failed writes, including the one aimed under this file, touched it.
  EXPECT_EQ(readWholeFile(file), "kept");
  EXPECT_FALSE(makeDirectories(file + "/sub"));
  EXPECT_EQ(readWholeFile(temp.path() + "/missing.txt"), std::nullopt);
  EXPECT_EQ(readWholeFile(folderAsTarget), std::nullopt);
}

// A file the run writes where anybody could have put a link replaces the link; a file the
// user keeps as a link (the list, the options) is replaced where the link points.
TEST(FileIo, ALinkInTheTargetsPlaceIsReplacedOrFollowedAsAsked) {
  TempFolder temp;
  const std::string victim = temp.path() + "/victim.txt";
  const std::string link = temp.path() + "/link.txt";
  const std::string dangling = temp.path() + "/dangling.txt";
  struct Case {
    const char* name;
    std::function<WriteResult(const std::string&)> write;
    bool followed;
  } cases[] = {
      {"new file", [](const std::string& p) { return writeNewFile(p, "new"); }, false},
      {"atomic, replacing the link",
       [](const std::string& p) { return writeWholeFileAtomically(p, "new", AtLink::ReplaceIt); },
       false},
      {"atomic, following the link",
       [](const std::string& p) { return writeWholeFileAtomically(p, "new"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, since create_symlink fails when the name is taken.
    fs::remove(link);
    fs::remove(dangling);
    // Rewritten on each pass because a following case overwrites the victim.
    ASSERT_TRUE(writeWholeFile(victim, "victim").ok);
    fs::create_symlink(victim, link);
    ASSERT_TRUE(c.write(link).ok);
    // Followed: the victim gets the new text and the link stays a link. Replaced: the victim is
    // untouched and the link becomes a regular file.
    EXPECT_EQ(readWholeFile(victim), c.followed ? "new" : "victim");
    EXPECT_EQ(readWholeFile(link), "new");
    EXPECT_EQ(isSymbolicLink(link), c.followed);
    if (c.followed) continue;
    // A link to where nothing is yet creates nothing there.
    fs::create_symlink(temp.path() + "/created-through-link.txt", dangling);
    ASSERT_TRUE(c.write(dangling).ok);
    EXPECT_FALSE(fs::exists(temp.path() + "/created-through-link.txt"));
    EXPECT_FALSE(isSymbolicLink(dangling));
  }
}

TEST(FileIo, AFileMadePieceByPieceAppearsWholeOrNotAtAll) {
  TempFolder temp;
  const std::string file = temp.path() + "/pkg.csv";
  ASSERT_TRUE(writeWholeFileAtomically(file, "old").ok);
  // Pieces small and large (past the gathering buffer), in order.
  std::string expected;
  const WriteResult made = writeFileAtomically(file, [&](const FileSink& put) {
    // Each size gives its own letter, 'a' + size % 26, so a piece out of order would show: 3 gives
    // 'd', 100000 gives 'e', 5 'f', 400000 'q' and 1 'b'.
    for (std::size_t size : {3u, 100000u, 5u, 400000u, 1u}) {
      const std::string piece(size, static_cast<char>('a' + size % 26));
      expected += piece;
      put(piece);
    }
    // An empty string tells writeFileAtomically the producer succeeded.
    return std::string();
  });
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(readFileBytes(file), expected);

  // A producer that gives up leaves the previous contents and no temporary file.
  const WriteResult abandoned = writeFileAtomically(file, [](const FileSink& put) {
    put(std::string(300000, 'x'));
    // Non-empty text abandons the write and comes back word for word as the error.
    return std::string("journal unreadable");
  });
  EXPECT_FALSE(abandoned.ok);
  EXPECT_EQ(abandoned.error, "journal unreadable");
  EXPECT_EQ(readFileBytes(file), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tessaly
