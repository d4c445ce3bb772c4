// Tests of the platform layer on a real, case-sensitive file system: every
// access by path ignores ASCII case, links are never followed or changed, and
// listings hide dot entries.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_file_system.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

// What the path names, whatever failed: missing then.
EntryKind KindVia(const std::string& path) {
  EntryKind eKind;
  GetEntryKind(path.c_str(), eKind);
  return eKind;
}

// Whether the directory holds an entry of the name in any letter case; why
// says what failed.
bool FoundNoCase(const char* szDir, const char* szName, std::string& found, std::string& why) {
  std::error_code error = FindEntryNoCase(szDir, szName, found);
  why = error.message();
  return !error;
}

const char* const NOT_OPENED = "<not opened>";

// The layer's calls as plain results: whether it did it, a handle or -1, a
// count or -1, permission bits or -1.
bool Done(const std::error_code& error) { return !error; }
// Whether the layer did it; why says why not.
bool Done(const std::error_code& error, std::string& why) {
  if (error) why = error.message();
  return !error;
}
int OpenedFile(const char* szPath) {
  int iFile;
  return OpenFileForReading(szPath, iFile) ? -1 : iFile;
}
int CreatedFile(const char* szPath) {
  int iFile;
  return CreateFileExclusive(szPath, iFile) ? -1 : iFile;
}
long BytesRead(int iFile, void* pBuffer, std::size_t uCount) {
  std::size_t uRead;
  return ReadFileBytes(iFile, pBuffer, uCount, uRead) ? -1 : static_cast<long>(uRead);
}
long BytesWritten(int iFile, const void* pBuffer, std::size_t uCount) {
  std::size_t uWritten;
  return WriteFileBytes(iFile, pBuffer, uCount, uWritten) ? -1 : static_cast<long>(uWritten);
}
int ModeVia(const char* szPath) {
  int iMode;
  return GetFileMode(szPath, iMode) ? -1 : iMode;
}

// The whole content of a file read through the layer.
std::string ReadVia(const std::string& path) {
  int iFile = OpenedFile(path.c_str());
  if (iFile < 0) return NOT_OPENED;
  std::string bytes;
  char acBuffer[256];
  long lRead;
  while ((lRead = BytesRead(iFile, acBuffer, sizeof acBuffer)) > 0) bytes.append(acBuffer, lRead);
  EXPECT_EQ(0, lRead);
  EXPECT_TRUE(Done(CloseFile(iFile)));
  return bytes;
}

// Every name a listing reports, in its order.
std::vector<std::string> ListVia(const std::string& path) {
  std::vector<std::string> vNames;
  DirListing* pListing = OpenListing(path.c_str());
  if (!pListing) return vNames;
  while (const char* name = NextListingName(pListing)) vNames.push_back(name);
  CloseListing(pListing);
  return vNames;
}

class PlatformTest : public ::testing::Test {
 protected:
  TempTree tree;
};

// ---- Letter case -------------------------------------------------------------

TEST_F(PlatformTest, EveryAccessReachesTheEntryInAnyLetterCase) {
  MakeDir("Dir");
  WriteFile("Dir/file.dat", "data");
  for (const char* path : {"./dir/FILE.DAT", "./DIR/file.dat", "./Dir/file.dat", "dir/File.Dat", "./dIr/fIlE.dAt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ("data", ReadVia(path));
    EXPECT_EQ(ENTRY_FILE, KindVia(path));
  }
  EXPECT_EQ(ENTRY_DIRECTORY, KindVia("./DIR"));
  EXPECT_EQ((std::vector<std::string>{".", "..", "file.dat"}), ListVia("./dIR"));
  EXPECT_EQ(NOT_OPENED, ReadVia("./Dir/file.dax"));
}

#ifndef _WIN32  // Windows file systems fold the case of these letters themselves
TEST_F(PlatformTest, BytesFromHighHalfMatchExactly) {
  WriteFile("\xE4rgel.dat", "a");
  EXPECT_EQ("a", ReadVia("./\xE4RGEL.DAT"));
  EXPECT_EQ(NOT_OPENED, ReadVia("./\xC4rgel.dat"));
}

// Names that differ only in case cannot be side by side on Windows.
class CaseTwinsTest : public PlatformTest {
 protected:
  void SetUp() override {
    MakeDir("d");
    WriteFile("d/ZQ.DAT", "upper");
    WriteFile("d/zq.dat", "lower");
  }
  // The content of whichever of the two the system lists first.
  static std::string FirstListed() {
    for (const std::string& name : ListInOrder("d")) {
      if (name == "ZQ.DAT") return "upper";
      if (name == "zq.dat") return "lower";
    }
    return "";
  }
};

TEST_F(CaseTwinsTest, ExactSpellingComesFirstThenListingOrder) {
  EXPECT_EQ("lower", ReadVia("./d/zq.dat"));
  EXPECT_EQ("upper", ReadVia("./d/ZQ.DAT"));
  EXPECT_EQ("lower", ReadVia("./D/zq.dat"));
  EXPECT_EQ(FirstListed(), ReadVia("./d/Zq.Dat"));
  EXPECT_EQ(FirstListed(), ReadVia("./d/ZQ.dat"));

  ASSERT_TRUE(Done(RemoveFile("./d/zq.dat")));
  EXPECT_EQ(std::vector<std::string>{"ZQ.DAT"}, ListNames("d"));
  // With one of them left, every spelling reaches it.
  EXPECT_EQ("upper", ReadVia("./d/zq.dat"));
}

TEST_F(CaseTwinsTest, EntryReportedLastByAnOpenListingWins) {
  struct {
    const char* szListed;  // the listing stops at this entry
    const char* szListPath;
    const char* szRemoved;  // the spelling handed to RemoveFile
    const char* szLeft;
  } const CASES[] = {
      {"ZQ.DAT", "./d", "./d/ZQ.dat", "zq.dat"},  {"ZQ.DAT", "./d", "./d/zq.dat", "zq.dat"},
      {"zq.dat", "./d", "./d/ZQ.dat", "ZQ.DAT"},  {"zq.dat", "./d", "./d/ZQ.DAT", "ZQ.DAT"},
      {"ZQ.DAT", "./D/", "./d/zq.DAT", "zq.dat"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.szListed) + " then " + c.szRemoved);
    WriteFile("d/ZQ.DAT", "upper");
    WriteFile("d/zq.dat", "lower");

    DirListing* pListing = OpenListing(c.szListPath);
    ASSERT_NE(nullptr, pListing);
    const char* name;
    while ((name = NextListingName(pListing)) && std::string(name) != c.szListed) {
    }
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::string(c.szListed) == "ZQ.DAT" ? "upper" : "lower", ReadVia(c.szRemoved));
    EXPECT_TRUE(Done(RemoveFile(c.szRemoved)));
    // Gone from disk; the other spelling is left, and reached by the same path.
    EXPECT_EQ(std::string(c.szLeft) == "ZQ.DAT" ? "upper" : "lower", ReadVia(c.szRemoved));
    while (NextListingName(pListing)) {
    }
    CloseListing(pListing);
    EXPECT_EQ(std::vector<std::string>{c.szLeft}, ListNames("d"));
  }
}
#endif

// ---- Exclusive creation ------------------------------------------------------

TEST_F(PlatformTest, ExclusiveCreationFailsOnAnyNameInAnyCase) {
  WriteFile("Name.txt", "kept");
  MakeDir("Sub");
  MakeDir("Real");
  std::vector<const char*> vPaths = {"./Name.txt", "./NAME.TXT",        "./name.txt",         "./SUB",
                                     "./sub",      "./missing/new.bin", "./Name.txt/new.bin", "./"};
  std::vector<std::string> vNames = {"Name.txt", "Real", "Sub"};
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("Real", "lnk"));
  ASSERT_EQ(0, symlink("gone.txt", "dangling"));
  vPaths.insert(vPaths.end(), {"./LNK", "./Dangling", "./lnk/new.bin"});
  vNames = {"Name.txt", "Real", "Sub", "dangling", "lnk"};
#endif
  for (const char* path : vPaths) {
    SCOPED_TRACE(path);
    int iFile = CreatedFile(path);
    EXPECT_EQ(-1, iFile);
    if (iFile >= 0) CloseFile(iFile);
  }
  EXPECT_EQ("kept", ReadFile("Name.txt"));
  EXPECT_EQ(vNames, ListNames("."));
  EXPECT_TRUE(ListNames("Real").empty());
  EXPECT_FALSE(Exists("gone.txt"));
}

TEST_F(PlatformTest, ExclusiveCreationMakesAFileWithMode0600) {
  MakeDir("Sub");
  int iFile = CreatedFile("./sub/Fresh.bin");
  ASSERT_GE(iFile, 0);
  EXPECT_EQ(5, BytesWritten(iFile, "bytes", 5));
  EXPECT_TRUE(Done(CloseFile(iFile)));
#ifdef _WIN32
  EXPECT_FALSE(IsReadOnly("Sub/Fresh.bin"));  // the one permission there
#else
  EXPECT_EQ(0600, ModeOf("Sub/Fresh.bin"));
#endif
  EXPECT_EQ("bytes", ReadFile("Sub/Fresh.bin"));
  // The layer knows about its own creation at once.
  iFile = CreatedFile("./SUB/FRESH.BIN");
  EXPECT_EQ(-1, iFile);
  if (iFile >= 0) CloseFile(iFile);
  EXPECT_EQ(std::vector<std::string>{"Fresh.bin"}, ListNames("Sub"));
}

// ---- Removal -------------------------------------------------------------------

TEST_F(PlatformTest, RemovalTakesOnlyRegularFilesWhateverTheirMode) {
  WriteFile("target.txt", "t");
  MakeDir("Dir");
  WriteFile("Dir/inner.txt", "i");
  WriteFile("ReadOnly.txt", "r");
  MakeReadOnly("ReadOnly.txt");
  std::vector<const char*> vPaths = {"./Dir", "./missing", ""};
  std::vector<std::string> vNames = {"Dir", "ReadOnly.txt", "target.txt"};
#ifndef _WIN32  // no links on Windows (privileges), no FIFOs at all
  ASSERT_EQ(0, symlink("target.txt", "filelink"));
  ASSERT_EQ(0, symlink("Dir", "dirlink"));
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  vPaths.insert(vPaths.end(), {"./filelink", "./dirlink", "./fifo", "./dirlink/inner.txt"});
  vNames = {"Dir", "ReadOnly.txt", "dirlink", "fifo", "filelink", "target.txt"};
#endif

  for (const char* path : vPaths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Done(RemoveFile(path)));
  }
  EXPECT_EQ(vNames, ListNames("."));
  EXPECT_EQ("i", ReadFile("Dir/inner.txt"));

  EXPECT_TRUE(Done(RemoveFile("./READONLY.TXT")));
  EXPECT_FALSE(Exists("ReadOnly.txt"));
  EXPECT_FALSE(Done(RemoveFile("./ReadOnly.txt")));
}

// ---- Directory renames ---------------------------------------------------------

TEST_F(PlatformTest, RenameMovesADirectoryReachedInAnyCase) {
  MakeDir("Old");
  WriteFile("Old/f.txt", "f");
  MakeDir("Other");
  WriteFile("Other/o.txt", "o");
  ASSERT_EQ("f", ReadVia("./old/F.TXT"));  // the layer now knows both directories
  std::string why;
  ASSERT_TRUE(Done(RenameDirectory("./OLD", "./New Name"), why)) << why;
  EXPECT_EQ((std::vector<std::string>{"New Name", "Other"}), ListNames("."));
  EXPECT_EQ("f", ReadVia("./new name/f.txt"));
  EXPECT_EQ(NOT_OPENED, ReadVia("./old/f.txt"));
  EXPECT_EQ(ENTRY_MISSING, KindVia("./Old"));
  EXPECT_EQ(ENTRY_DIRECTORY, KindVia("./NEW NAME"));

  // Another directory takes the old name: what the layer knew of the old one is gone.
  ASSERT_TRUE(Done(RenameDirectory("./Other", "./Old"), why)) << why;
  int iFile = CreatedFile("./OLD/F.TXT");
  EXPECT_GE(iFile, 0);
  if (iFile >= 0) CloseFile(iFile);
  EXPECT_EQ((std::vector<std::string>{"F.TXT", "o.txt"}), ListNames("Old"));
  EXPECT_EQ("f", ReadFile("New Name/f.txt"));
}

TEST_F(PlatformTest, RenameNeverReplacesNorGoesThroughLinks) {
  MakeDir("src");
  WriteFile("src/keep.txt", "k");
  MakeDir("taken");
  WriteFile("Plain.txt", "p");
  MakeDir("Real");
  MakeDir("Real/inner");
  std::vector<std::string> vNames = {"Plain.txt", "Real", "src", "taken"};
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("Real", "lnk"));
  vNames = {"Plain.txt", "Real", "lnk", "src", "taken"};
#endif
  struct {
    const char* szFrom;
    const char* szTo;
  } const CASES[] = {
      {"./src", "./taken"},      // an empty directory is still there
      {"./src", "./TAKEN"},      // in another letter case
      {"./src", "./plain.TXT"},  // a file in another letter case
#ifndef _WIN32
      {"./src", "./lnk"},        // a link
      {"./src", "./lnk/moved"},  // through a link
#endif
      {"./src", "./SRC"},  // its own name in another case
#ifndef _WIN32
      {"./lnk", "./renamed"},  // a link is not renamed
      {"./lnk/inner", "./renamed"},
#endif
      {"./Plain.txt", "./renamed"}, {"./missing", "./renamed"}, {"./src", "./nodir/moved"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.szFrom) + " -> " + c.szTo);
    std::string why;
    EXPECT_FALSE(Done(RenameDirectory(c.szFrom, c.szTo), why));
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(vNames, ListNames("."));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, ListNames("src"));
  EXPECT_TRUE(ListNames("taken").empty());
  EXPECT_EQ(std::vector<std::string>{"inner"}, ListNames("Real"));
}

// ---- Links on the way ------------------------------------------------------------

#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
TEST_F(PlatformTest, NoAccessPassesThroughALink) {
  MakeDir("Real");
  WriteFile("Real/file.txt", "behind the link");
  MakeDir("Real/Deeper");
  ASSERT_EQ(0, symlink("Real", "lnk"));
  for (const char* path : {"./lnk/file.txt", "./LNK/FILE.TXT", "./lnk/Deeper"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(NOT_OPENED, ReadVia(path));
    EXPECT_EQ(ENTRY_MISSING, KindVia(path));
    TextOutputFile fout;
    EXPECT_FALSE(Done(OpenTextOutput(fout, path)));
    EXPECT_EQ(-1, ModeVia(path));
  }
  EXPECT_EQ(nullptr, OpenListing("./lnk"));
  EXPECT_EQ(nullptr, OpenListing("./lnk/Deeper"));
  EXPECT_EQ("behind the link", ReadFile("Real/file.txt"));
}
#endif

TEST_F(PlatformTest, EntryKindsNameLinksAndSpecialFilesOther) {
  MakeDir("Dir");
  WriteFile("file.txt", "x");
#ifndef _WIN32  // no links on Windows (privileges), no FIFOs at all
  ASSERT_EQ(0, symlink("Dir", "dirlink"));
  ASSERT_EQ(0, symlink("file.txt", "filelink"));
  ASSERT_EQ(0, symlink("nothing", "dangling"));
  ASSERT_EQ(0, mkfifo("fifo", 0600));
#endif
  struct {
    const char* path;
    EntryKind eKind;
  } const CASES[] = {
      {"./dir", ENTRY_DIRECTORY},   {".", ENTRY_DIRECTORY},          {"./FILE.TXT", ENTRY_FILE},
#ifndef _WIN32
      {"./dirlink", ENTRY_OTHER},   {"./filelink", ENTRY_OTHER},     {"./dangling", ENTRY_OTHER},
      {"./fifo", ENTRY_OTHER},
#endif
      {"./missing", ENTRY_MISSING}, {"./file.txt/x", ENTRY_MISSING}, {"", ENTRY_MISSING},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.eKind, KindVia(c.path));
  }
}

// A kind that the system cannot tell is an error, not a missing entry, and
// is not remembered: asked again, the entry is there. The directory's
// listing gives no kind, so that it is asked for, whether the path reaches
// the entry through that listing or on the disk.
TEST_F(PlatformTest, KindThatCannotBeReadIsAnErrorAndNotRemembered) {
  MakeDir("Dir");
  WriteFile("Dir/tune.dat", "x");
  const std::error_code FAILED = ErrnoError(EIO);
  for (bool bListed : {false, true}) {
    SCOPED_TRACE(bListed ? "through an open listing" : "on the disk");
    ScopedFaults faults({FsFault(FS_KIND_OF, FAILED, "tune.dat", 1)});
    DirListing* pListing = bListed ? OpenListing("./Dir") : nullptr;
    ASSERT_EQ(bListed, pListing != nullptr);
    EntryKind eKind = ENTRY_FILE;
    EXPECT_EQ(FAILED, GetEntryKind("./Dir/tune.dat", eKind));
    EXPECT_EQ(ENTRY_MISSING, eKind);
    EXPECT_EQ(std::error_code(), GetEntryKind("./Dir/tune.dat", eKind));
    EXPECT_EQ(ENTRY_FILE, eKind);
    EXPECT_EQ(1, faults.failed_calls());
    CloseListing(pListing);
  }
}

#ifdef _WIN32
// The devices of Windows answer to these names in every directory.
TEST_F(PlatformTest, ReadingRefusesDevices) {
  WriteFile("file.txt", "x");
  for (const char* path : {"./NUL", "./con", "./aux.dat", ""}) {
    SCOPED_TRACE(path);
    int iFile = OpenedFile(path);
    EXPECT_EQ(-1, iFile);
    if (iFile >= 0) CloseFile(iFile);
  }
  EXPECT_EQ("x", ReadVia("./FILE.TXT"));
}
#else
TEST_F(PlatformTest, ReadingRefusesLinksAndSpecialFiles) {
  WriteFile("file.txt", "x");
  ASSERT_EQ(0, symlink("file.txt", "filelink"));
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  // Held open for writing too, so that a wrong open for reading would not block.
  int iFifo = open("fifo", O_RDWR | O_NONBLOCK);
  ASSERT_GE(iFifo, 0);
  for (const char* path : {"./filelink", "./fifo", ""}) {
    SCOPED_TRACE(path);
    int iFile = OpenedFile(path);
    EXPECT_EQ(-1, iFile);
    if (iFile >= 0) CloseFile(iFile);
  }
  EXPECT_EQ("x", ReadVia("./FILE.TXT"));
  close(iFifo);
}
#endif

// ---- Listings ------------------------------------------------------------------

TEST_F(PlatformTest, ListingsReportDotsAndLeaveHiddenEntriesOut) {
  MakeDir("Dir");
  for (const char* name : {"b.dat", ".hidden", "A", "..double", "c.DAT", "Zz"})
    WriteFile(std::string("Dir/") + name, "x");
  MakeDir("Dir/.hidDir");
  MakeDir("Dir/Visible");
  for (const char* szHidden : {"Dir/.hidden", "Dir/..double", "Dir/.hidDir"}) MarkHidden(szHidden);
  std::vector<std::string> vExpected = {".", ".."};
  for (const std::string& name : ListInOrder("Dir")) {
    if (name[0] != '.') vExpected.push_back(name);
  }
  ASSERT_EQ(7u, vExpected.size());
  EXPECT_EQ(vExpected, ListVia("./Dir"));
  EXPECT_EQ(vExpected, ListVia("./DIR/"));
  // Nothing more after the end.
  DirListing* pListing = OpenListing("./Dir/Visible");
  ASSERT_NE(nullptr, pListing);
  EXPECT_STREQ(".", NextListingName(pListing));
  EXPECT_STREQ("..", NextListingName(pListing));
  EXPECT_EQ(nullptr, NextListingName(pListing));
  EXPECT_EQ(nullptr, NextListingName(pListing));
  CloseListing(pListing);
}

TEST_F(PlatformTest, ListingOpensOnlyOnDirectories) {
  WriteFile("file.txt", "x");
  MakeDir("Dir");
  std::vector<const char*> vPaths = {"./file.txt", "./missing", "./Dir/missing", ""};
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("Dir", "dirlink"));
  vPaths.push_back("./dirlink");
#endif
  for (const char* path : vPaths) {
    SCOPED_TRACE(path);
    DirListing* pListing = OpenListing(path);
    EXPECT_EQ(nullptr, pListing);
    CloseListing(pListing);
  }
}

// ---- What the layer remembers --------------------------------------------------

TEST_F(PlatformTest, EntryMadeByOtherMeansIsFoundOnASecondLook) {
  MakeDir("Dir");
  WriteFile("Dir/first.txt", "1");
  ASSERT_EQ("1", ReadVia("./dir/first.txt"));
  WriteFile("Dir/Second.txt", "2");
  EXPECT_EQ("2", ReadVia("./DIR/SECOND.TXT"));
  EXPECT_EQ(ENTRY_FILE, KindVia("./dir/second.txt"));
}

// A tune's new name is held by its hashes only while its listing is open: a
// lookup that meets one asks the disk, in the spelling asked and, for another
// letter case or a name that is gone, by reading the directory's names once.
TEST_F(PlatformTest, NamesTheRunGaveAreFoundAsTheDiskHoldsThem) {
  MakeDir("d");
  for (const char* szName : {"a.dat", "b.dat", "c.dat"}) WriteFile(std::string("d/") + szName, szName);
  DirListing* pListing = OpenListing("./d");
  ASSERT_NE(nullptr, pListing);
  while (NextListingName(pListing)) {
  }
  ASSERT_TRUE(Done(MoveFileNoReplace("./d/a.dat", "./d/Zorbel.sid")));
  ASSERT_TRUE(Done(MoveFileNoReplace("./d/c.dat", "./d/Gone.sid")));
  EXPECT_FALSE(Done(MoveFileNoReplace("./d/b.dat", "./d/Zorbel.sid"))) << "the spelling given";
  ASSERT_EQ(0, std::remove((tree.root() + "/d/Gone.sid").c_str()));  // by another program
  EXPECT_EQ(ENTRY_MISSING, KindVia("./d/Gone.sid"));
  EXPECT_FALSE(Done(MoveFileNoReplace("./d/b.dat", "./d/ZORBEL.SID"))) << "another letter case";
  std::string found, why;
  EXPECT_TRUE(FoundNoCase("./d", "zorbel.SID", found, why)) << why;
  EXPECT_EQ("Zorbel.sid", found);
  EXPECT_EQ("a.dat", ReadVia("./d/ZORBEL.sid"));
  ASSERT_TRUE(Done(MoveFileNoReplace("./d/b.dat", "./d/gone.SID")));
  EXPECT_EQ("b.dat", ReadVia("./d/Gone.sid"));
  CloseListing(pListing);
  EXPECT_EQ((std::vector<std::string>{"Zorbel.sid", "gone.SID"}), ListNames("d"));
}

// ---- Text output -----------------------------------------------------------------

TEST_F(PlatformTest, TextOutputWritesOnlyRegularFiles) {
  WriteFile("linked.txt", "linked");
  MakeDir("Dir");
  WriteFile("Existing.TXT", "old text that is longer");
  std::vector<const char*> vPaths = {"./Dir", "./nodir/new.txt"};
  std::vector<std::string> vNames = {"Dir", "Existing.TXT", "linked.txt"};
#ifndef _WIN32  // Windows makes links only with privileges, and Wine not at all
  ASSERT_EQ(0, symlink("linked.txt", "filelink"));
  ASSERT_EQ(0, symlink("absent.txt", "dangling"));
  ASSERT_EQ(0, mkfifo("fifo", 0600));  // with no reader: opening it to write would wait
  vPaths.insert(vPaths.end(), {"./filelink", "./FILELINK", "./dangling", "./fifo"});
  vNames = {"Dir", "Existing.TXT", "dangling", "fifo", "filelink", "linked.txt"};
#endif
  for (const char* path : vPaths) {
    SCOPED_TRACE(path);
    TextOutputFile fout;
    EXPECT_FALSE(Done(OpenTextOutput(fout, path)));
    EXPECT_FALSE(fout.is_open());
  }
  EXPECT_EQ("linked", ReadFile("linked.txt"));
  EXPECT_FALSE(Exists("absent.txt"));

  {
    TextOutputFile fout;
    ASSERT_TRUE(Done(OpenTextOutput(fout, "./existing.txt")));  // empties the file in its own spelling
    fout << "new\n";
  }
  EXPECT_EQ(TextBytes("new\n"), ReadFile("Existing.TXT"));
  {
    TextOutputFile fout;
    ASSERT_TRUE(Done(OpenTextOutput(fout, "./dir/Made.txt")));
    fout << "made\n";
  }
  EXPECT_EQ(TextBytes("made\n"), ReadFile("Dir/Made.txt"));
  EXPECT_EQ(vNames, ListNames("."));
  // Its own creation is known at once.
  int iFile = CreatedFile("./DIR/MADE.TXT");
  EXPECT_EQ(-1, iFile);
  if (iFile >= 0) CloseFile(iFile);
}

// A name that another process linked to a file elsewhere gets a file of its
// own; emptying it would empty the other file too.
TEST_F(PlatformTest, TextOutputGivesANameWithOtherLinksAFileOfItsOwn) {
  WriteFile("elsewhere.txt", "another program's text\n");
  if (!MakeHardLink("elsewhere.txt", "log.txt")) GTEST_SKIP() << "this file system makes no hard links";
  {
    TextOutputFile fout;
    ASSERT_TRUE(Done(OpenTextOutput(fout, "./LOG.TXT")));
    fout << "the run's own\n";
    fout.close();
    EXPECT_FALSE(fout.fail());
  }
  EXPECT_EQ("another program's text\n", ReadFile("elsewhere.txt"));
  EXPECT_EQ(TextBytes("the run's own\n"), ReadFile("log.txt"));
#ifndef _WIN32
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(static_cast<int>(0666 & ~mask), ModeOf("log.txt")) << "as any new file";
#endif
}

// Records what a watcher of moves hears, and what the disk held at that moment.
class MoveRecorder : public MoveWatcher {
 public:
  explicit MoveRecorder(bool bAllow) : bAllow_(bAllow), watching_(ON_THE_DISK, this) {}
  MoveRecorder(const MoveRecorder&) = delete;
  MoveRecorder& operator=(const MoveRecorder&) = delete;
  bool AboutToMove(const char* szOld, const char* szNew) override {
    bool bNotYet = Exists(szOld) && !Exists(szNew);
    vHeard.push_back(std::string("about to move ") + szOld + " to " + szNew + (bNotYet ? ", not yet made" : ", made"));
    return bAllow_;
  }
  void MoveFailed(const char* szOld, const char* szNew) override {
    vHeard.push_back(std::string("failed: ") + szOld + " to " + szNew);
  }
  std::vector<std::string> vHeard;

 private:
  bool bAllow_;
  PassFileSystem watching_;
};

// The map's line of a move can come first: the watcher hears of every move
// before it is made, and may refuse it; a move that then fails is said too.
TEST_F(PlatformTest, MovesAreToldBeforeTheyAreMadeAndWhenTheyFail) {
  const std::string big(200 * 1024, 'b');  // more than a copy's first block
  auto heard = [](const std::string& what) { return P(what); };
  // The copy of a move across file systems fails after its first block.
  const std::vector<FsFault> COPY_FAILS = {{FS_RENAME_NO_REPLACE, ErrnoError(EXDEV), "a.dat"},
                                           {FS_WRITE, ErrnoError(ENOSPC), "", 2}};
  struct Move {
    const char* what;
    bool bAllow;
    bool bDirectory;
    std::vector<FsFault> vFaults;
    bool bMoved;
    std::vector<std::string> vHeard;
  };
  const Move MOVES[] = {
      {"a file", true, false, {}, true, {heard("about to move ./Dir/a.dat to ./Dir/A.sid, not yet made")}},
      {"a directory", true, true, {}, true, {heard("about to move ./Dir to ./Moved, not yet made")}},
      {"a file refused", false, false, {}, false, {heard("about to move ./Dir/a.dat to ./Dir/A.sid, not yet made")}},
      {"a directory refused", false, true, {}, false, {heard("about to move ./Dir to ./Moved, not yet made")}},
      {"a file whose copy fails",
       true,
       false,
       COPY_FAILS,
       false,
       {heard("about to move ./Dir/a.dat to ./Dir/A.sid, not yet made"), heard("failed: ./Dir/a.dat to ./Dir/A.sid")}},
  };
  for (const Move& move : MOVES) {
    SCOPED_TRACE(move.what);
    TempTree inner;
    MakeDir("Dir");
    WriteFile("Dir/a.dat", big);
    MoveRecorder recorder(move.bAllow);
    ScopedFaults faults(move.vFaults);
    std::string why;
    bool bMoved = move.bDirectory ? Done(RenameDirectory("./Dir", "./Moved"), why)
                                  : Done(MoveFileNoReplace("./Dir/a.dat", "./Dir/A.sid"), why);
    EXPECT_EQ(move.bMoved, bMoved) << why;
    EXPECT_EQ(move.vHeard, recorder.vHeard);
    const char* szWhole = !move.bMoved ? "Dir/a.dat" : move.bDirectory ? "Moved/a.dat" : "Dir/A.sid";
    EXPECT_EQ(big, ReadFile(szWhole));
    if (!move.bAllow) {
      EXPECT_EQ("not made, since it could not be recorded first", why);
    }
  }
  // A move that fails before it could be made is not told at all.
  WriteFile("taken.sid", "taken");
  WriteFile("tune.dat", "tune");
  MoveRecorder recorder(true);
  std::string why;
  EXPECT_FALSE(Done(MoveFileNoReplace("./tune.dat", "./TAKEN.SID"), why));
  EXPECT_TRUE(recorder.vHeard.empty());
}

// ---- What the layer remembers ----------------------------------------------------

// A memory of the layer's own (the passes', a test's) starts from nothing
// that the one before holds, and gives that one back as it was when it ends:
// neither a kept listing, nor the keeping, nor the names moved in cross over.
TEST_F(PlatformTest, MemoryOfItsOwnInheritsNothingAndLeavesNothingBehind) {
  MakeDir("A");
  MakeDir("B");
  WriteFile("A/T.DAT", "tune");
  KeepListings();
  std::string found;
  std::string why;
  ASSERT_TRUE(FoundNoCase(".", "a", found, why)) << why;
  MakeDir("LATE");  // behind the kept listing's back
  EXPECT_FALSE(FoundNoCase(".", "LATE", found, why));
  {
    LayerMemory passes;
    EXPECT_TRUE(FoundNoCase(".", "late", found, why)) << why;
    MakeDir("LATER");
    EXPECT_TRUE(FoundNoCase(".", "later", found, why)) << "nothing is kept here: read afresh";
    ASSERT_TRUE(Done(MoveFileNoReplace(P("./A/T.DAT").c_str(), P("./B/T.DAT").c_str()), why)) << why;
    EXPECT_EQ((std::vector<std::string>{".", ".."}), ListVia(P("./B"))) << "moved in by this run";
    // Left open at the end: closed with the memory.
    EXPECT_NE(nullptr, OpenListing(P("./B").c_str()));
  }
  EXPECT_FALSE(FoundNoCase(".", "LATE", found, why)) << "the kept listing as it was";
  EXPECT_FALSE(FoundNoCase(".", "LATER", found, why));
  EXPECT_EQ((std::vector<std::string>{".", "..", "T.DAT"}), ListVia(P("./B"))) << "moved in by another memory";
  ReleaseKeptListings();
  EXPECT_TRUE(FoundNoCase(".", "LATER", found, why)) << why;
}

// ---- Permission bits -------------------------------------------------------------

#ifdef _WIN32
// The read-only attribute stands for the permission bits.
TEST_F(PlatformTest, FileModeIsTheReadOnlyAttributeOfRegularFiles) {
  WriteFile("Doc.txt", "d");
  MakeDir("Dir");
  EXPECT_EQ(0666, ModeVia("./DOC.TXT"));
  EXPECT_TRUE(Done(SetFileMode("./doc.txt", 0444)));
  EXPECT_TRUE(IsReadOnly("Doc.txt"));
  EXPECT_EQ(0444, ModeVia("./Doc.txt"));
  EXPECT_TRUE(Done(SetFileMode("./doc.txt", 0640)));
  EXPECT_FALSE(IsReadOnly("Doc.txt"));
  EXPECT_EQ(-1, ModeVia("./Dir"));
  EXPECT_FALSE(Done(SetFileMode("./Dir", 0600)));
  EXPECT_EQ(-1, ModeVia("./missing"));
}
#else
TEST_F(PlatformTest, FileModeIsReadAndSetOnlyOnRegularFiles) {
  WriteFile("Doc.txt", "d");
  ASSERT_EQ(0, chmod("Doc.txt", 0640));
  WriteFile("other.txt", "o");
  ASSERT_EQ(0, chmod("other.txt", 0644));
  ASSERT_EQ(0, symlink("other.txt", "link"));
  EXPECT_EQ(0640, ModeVia("./DOC.TXT"));
  EXPECT_TRUE(Done(SetFileMode("./doc.txt", 0604)));
  EXPECT_EQ(0604, ModeOf("Doc.txt"));
  EXPECT_EQ(-1, ModeVia("./link"));
  EXPECT_FALSE(Done(SetFileMode("./link", 0600)));
  EXPECT_EQ(0644, ModeOf("other.txt"));
  EXPECT_EQ(-1, ModeVia("./missing"));
}
#endif

}  // namespace

// ---- Reading in small pieces ---------------------------------------------------

// A header is read in small pieces and skips; whatever the layer does to save
// system calls, every sequence must give the bytes of the file as they are.
TEST_F(PlatformTest, SmallReadsAndSkipsGiveTheFileAsItIs) {
  struct Step {
    char cOp;  // 'r' read so many bytes, 's' skip so many
    long lCount;
  };
  const std::vector<std::vector<Step>> SEQUENCES = {
      {{'r', 5}, {'s', 17}, {'r', 32}, {'r', 4096}},  // a header, then the rest
      {{'r', 5}, {'s', 17}, {'r', 32}, {'s', 10}, {'r', 100}},
      {{'r', 63}, {'r', 2}, {'r', 4096}},
      {{'r', 1}, {'r', 70}},
      {{'s', 3}, {'r', 10}},
      {{'r', 10}, {'s', 100}, {'r', 20}},
      {{'r', 10}, {'s', -4}, {'r', 8}},
      {{'r', 64}, {'r', 64}},
  };
  for (std::size_t uSize : {0u, 3u, 22u, 54u, 63u, 64u, 65u, 200u}) {
    std::string bytes;
    for (std::size_t i = 0; i < uSize; ++i) bytes += static_cast<char>('A' + i % 53);
    WriteFile("f.bin", bytes);
    for (std::size_t uSeq = 0; uSeq < SEQUENCES.size(); ++uSeq) {
      SCOPED_TRACE("file of " + std::to_string(uSize) + " bytes, sequence " + std::to_string(uSeq));
      int iFile = OpenedFile("./F.BIN");
      ASSERT_GE(iFile, 0);
      long lPos = 0;
      for (const Step& step : SEQUENCES[uSeq]) {
        if (step.cOp == 's') {
          if (lPos + step.lCount < 0) {  // before the start: refused, as by the system
            EXPECT_FALSE(Done(SkipFileBytes(iFile, step.lCount)));
            break;
          }
          ASSERT_TRUE(Done(SkipFileBytes(iFile, step.lCount)));
          lPos += step.lCount;
          continue;
        }
        std::vector<char> vGot(static_cast<std::size_t>(step.lCount));
        long lRead = BytesRead(iFile, vGot.data(), vGot.size());
        std::string want;
        if (lPos < static_cast<long>(uSize)) {
          want = bytes.substr(static_cast<std::size_t>(lPos), static_cast<std::size_t>(step.lCount));
        }
        ASSERT_EQ(static_cast<long>(want.size()), lRead);
        EXPECT_EQ(want, std::string(vGot.data(), static_cast<std::size_t>(lRead)));
        lPos += lRead;
      }
      EXPECT_TRUE(Done(CloseFile(iFile)));
    }
  }
}
