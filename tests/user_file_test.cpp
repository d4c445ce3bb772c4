// Tests of a file the user names given a new text in one step, its old text
// kept beside it: the file whole at every instant, the kept copy never
// replacing anything, and nothing of the attempt left when it fails.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_tree.h"
#include "support/tree_state.h"

namespace {

const std::string KEPT = ".before-2.0";
const std::string OLD_TEXT = "#EXTM3U\r\nchiptree/GAMES/A-F/EXAMPLE.DAT\r\n";
const std::string NEW_TEXT = "#EXTM3U\r\nchiptree/GAMES/A-F/Example_Tune.sid\r\n";

// What an update of the user's file came to; why says why it failed.
enum UserFileUpdate { USER_FILE_UPDATED, USER_FILE_KEEP_TAKEN, USER_FILE_NOT_UPDATED };
UserFileUpdate Updated(UserFile& file, const std::string& text, const std::string& kept, const std::string& old,
                       std::string& why) {
  std::error_code error = UpdateUserFile(file, text, kept, old);
  if (error) why = error.message();
  if (!error) return USER_FILE_UPDATED;
  return error == KeptCopyExists() ? USER_FILE_KEEP_TAKEN : USER_FILE_NOT_UPDATED;
}

// The list, opened and read as the relinking opens and reads it.
class OpenedList {
 public:
  explicit OpenedList(const std::string& path) {
    std::error_code error = OpenUserDirectory(path.c_str(), file_);
    if (!error) error = OpenUserFile(file_, false);
    if (!error) error = ReadWholeUserFile(file_, text_);
    bOpen_ = !error;
    if (error) why_ = error.message();
  }
  ~OpenedList() { CloseUserFile(file_); }
  OpenedList(const OpenedList&) = delete;
  OpenedList& operator=(const OpenedList&) = delete;
  bool open() const { return bOpen_; }
  const std::string& why() const { return why_; }
  const std::string& text() const { return text_; }
  UserFile& file() { return file_; }

 private:
  UserFile file_;
  std::string text_;
  std::string why_;
  bool bOpen_ = false;
};

// A list of the user's in its own folder, given a mode of its own and a time
// in the past where the system lets a test set them.
std::string PutList(const TempTree& tree) {
  const std::string path = tree.root() + "/lists/all.m3u";
  Put(path, OLD_TEXT);
#ifndef _WIN32
  EXPECT_EQ(0, chmod(path.c_str(), 0640));
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
#endif
  return path;
}

TEST(UserFileUpdate, GivesTheNewTextAndKeepsTheOldOneBesideWithItsModeAndTimes) {
  TempTree tree;
  const std::string path = PutList(tree);
  EntryState before = TreeState(tree.root() + "/lists")["all.m3u"];
  OpenedList list(path);
  ASSERT_TRUE(list.open()) << list.why();
  EXPECT_EQ(OLD_TEXT, list.text());
  EXPECT_FALSE(UserFileBesideExists(list.file(), KEPT));

  std::string why;
  ASSERT_EQ(USER_FILE_UPDATED, Updated(list.file(), NEW_TEXT, KEPT, list.text(), why)) << why;

  std::map<std::string, EntryState> after = TreeState(tree.root() + "/lists");
  EXPECT_EQ((std::vector<std::string>{"all.m3u", "all.m3u" + KEPT}), ListNames(tree.root() + "/lists"))
      << "nothing else left behind";
  EXPECT_EQ(NEW_TEXT, after["all.m3u"].bytes);
  EXPECT_EQ(before.llMode, after["all.m3u"].llMode);
  // Reading the list may have set its access time.
  Compared compared;
  compared.bFileAccessTimes = false;
  EXPECT_EQ("", StateDiff({{"kept", before}}, {{"kept", after["all.m3u" + KEPT]}}, compared));
}

TEST(UserFileUpdate, NeverReplacesAnEntryOfTheKeptCopysName) {
  TempTree tree;
  const std::string path = PutList(tree);
  MakeDir(path + KEPT);
  Put(path + KEPT + "/mine.txt", "mine");
  std::map<std::string, EntryState> before = TreeState(tree.root());
  {
    OpenedList list(path);
    ASSERT_TRUE(list.open()) << list.why();
    EXPECT_TRUE(UserFileBesideExists(list.file(), KEPT));
    std::string why;
    EXPECT_EQ(USER_FILE_KEEP_TAKEN, Updated(list.file(), NEW_TEXT, KEPT, list.text(), why));
  }
  EXPECT_EQ("", StateDiff(before, TreeState(tree.root()), ContentOnly()));
}

#ifndef _WIN32  // Windows lets nobody write to the list while it is open
// Another program wrote to the list after it was read: its text is not lost.
TEST(UserFileUpdate, LeavesAListChangedMeanwhileAsTheOtherProgramLeftIt) {
  TempTree tree;
  const std::string path = PutList(tree);
  OpenedList list(path);
  ASSERT_TRUE(list.open()) << list.why();
  const std::string added = OLD_TEXT + "chiptree/GAMES/A-F/OTHER.DAT\r\n";
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "chiptree/GAMES/A-F/OTHER.DAT\r\n";
  }
  std::string why;
  EXPECT_EQ(USER_FILE_NOT_UPDATED, Updated(list.file(), NEW_TEXT, KEPT, list.text(), why));
  EXPECT_EQ("it was changed by someone else meanwhile", why);
  EXPECT_EQ(added, ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"all.m3u"}), ListNames(tree.root() + "/lists"));
}
#endif

}  // namespace
