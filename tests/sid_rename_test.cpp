// Tests of the move of one SID data file to its long name, on real files.
//
// Every case works in a fresh temporary tree. Paths are handed over in a
// buffer of BUFF_LEN characters, as the walk hands them; the console is
// captured to see the line that the move prints.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "renaming/sid_rename.h"
#include "services/path_utils.h"
#include "support/collections.h"
#include "support/in_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace {

// The directory part of a path, separator included.
std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

struct ExampleCase {
  std::string dir;   // directory on disk
  std::string file;  // file name on disk
  std::string bytes;
  std::string given;
  std::string after;
  std::string newPath;  // as printed; empty when nothing is moved
  std::string newFile;  // name in dir on disk afterwards; empty when nothing is moved
  int iResult;
};

TEST(SidRename, ExamplesOnRealFiles) {
  const std::vector<ExampleCase> cases = {
      {"BLORVIN", "ZANTREX.DAT", PsidBytes("Zantrex Overture"), "./BLORVIN/ZANTREX.DAT", "./BLORVIN/ZANTREX.dat",
       "./BLORVIN/Zantrex_Overture.sid", "Zantrex_Overture.sid", 0},
      {"BLORVIN", "zantrex.dat", PsidBytes(""), "./BLORVIN/zantrex.dat", "./BLORVIN/zantrex.dat",
       "./BLORVIN/Zantrex.sid", "Zantrex.sid", 0},
      {"BLORVIN", "KWEEP.DAT", "RSID" + PsidBytes("Kweep").substr(4), "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat", "",
       "", 1},
      {"BLORVIN", "NOTES.DOC", PsidBytes("Notes"), "./BLORVIN/NOTES.DOC", "./BLORVIN/NOTES.doc", "", "", 1},
      {"BLORVIN", "READ.ME", PsidBytes("Read Me"), "./BLORVIN/READ.ME", "./BLORVIN/READ.ME", "", "", 1},
      // The tune stays in the directory as stored, not in a new OLD.dir.
      {"OLD.DIR", "DATFROB", PsidBytes(""), "./OLD.DIR/DATFROB", "./OLD.dir/datfrob", "./OLD.dir/Datfrob.sid",
       "Datfrob.sid", 0},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.given);
    TempTree tree;
    Put(c.dir + "/" + c.file, c.bytes);

    RenameOutcome o = RenameAsTheWalkDoes(c.given);

    EXPECT_EQ(o.iResult, c.iResult);
    EXPECT_EQ(o.after, P(c.after));
    EXPECT_EQ(ListNames("."), Sorted({c.dir}));
    if (c.newFile.empty()) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(ListNames(c.dir), Sorted({c.file}));
      EXPECT_EQ(ReadFile(c.dir + "/" + c.file), c.bytes);
    } else {
      EXPECT_EQ(o.out, P(c.newPath) + "\n");
      EXPECT_EQ(ListNames(c.dir), Sorted({c.newFile}));
      EXPECT_FALSE(Exists(c.dir + "/" + c.file));
      EXPECT_EQ(ReadFile(c.dir + "/" + c.newFile), c.bytes);
    }
  }
}

// Windows keeps some base names for devices, whatever the extension: a tune
// given one could be no file of that name there. Such a name is no usable
// name, on every system alike, so that both give the same tree.
TEST(SidRename, NameThatWindowsKeepsForADeviceIsNoName) {
  struct {
    const char* szTitle;
    const char* file;
    const char* newFile;  // null: the tune stays where it is, and err says why
    const char* err;
  } const CASES[] = {
      {"Nul", "TUNE1.DAT", "Tune1.sid", ""},
      {"NUL", "TUNE1.DAT", "Tune1.sid", ""},
      {"con", "TUNE1.DAT", "Tune1.sid", ""},
      {"Aux", "TUNE1.DAT", "Tune1.sid", ""},
      {"Prn", "TUNE1.DAT", "Tune1.sid", ""},
      {"Com1", "TUNE1.DAT", "Tune1.sid", ""},
      {"Lpt9", "TUNE1.DAT", "Tune1.sid", ""},
      {"The Aux", "TUNE1.DAT", "Tune1.sid", ""},
      {"Com10", "TUNE1.DAT", "Com10.sid", ""},
      {"Console", "TUNE1.DAT", "Console.sid", ""},
      {"Nul Tune", "TUNE1.DAT", "Nul_Tune.sid", ""},
      {"Lpt0", "TUNE1.DAT", "Lpt0.sid", ""},
#ifndef _WIN32  // such a file cannot even be made on Windows
      {"", "COM1.DAT", nullptr, "Could not move ./D/COM1.dat to ./D/Com1.sid: Windows keeps that name for a device\n"},
      {"Aux", "nul.dat", nullptr, "Could not move ./D/nul.dat to ./D/Nul.sid: Windows keeps that name for a device\n"},
#endif
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.szTitle) + " in " + c.file);
    TempTree tree;
    const std::string bytes = PsidBytes(c.szTitle);
    Put(std::string("D/") + c.file, bytes);

    RenameOutcome o = RenameAsTheWalkDoes(std::string("./D/") + c.file);

    if (c.newFile) {
      EXPECT_EQ(o.iResult, 0);
      EXPECT_EQ(o.out, P(std::string("./D/") + c.newFile) + "\n");
      EXPECT_EQ(ListNames("D"), std::vector<std::string>{c.newFile});
      EXPECT_EQ(ReadFile(std::string("D/") + c.newFile), bytes);
    } else {
      EXPECT_EQ(o.iResult, -1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(ListNames("D"), std::vector<std::string>{c.file});
    }
    EXPECT_EQ(o.err, P(c.err));
  }
}

// A tune whose new name cannot be made stays, and the standard error says why.
TEST(SidRename, TuneWithoutAPossibleNewNameStaysAndSaysWhy) {
  TempTree tree;
  const std::string longName(130, 'Q');  // the fallback name, with ".sid", would pass what a name may hold
  Put("D/" + longName + ".DAT", PsidBytes(""));

  RenameOutcome o = RenameAsTheWalkDoes("./D/" + longName + ".DAT");

  EXPECT_EQ(o.iResult, -1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, P("Could not move ./D/" + longName + ".dat: its old name is too long to make a new one from\n"));
  EXPECT_EQ(ListNames("D"), std::vector<std::string>{longName + ".DAT"});
}

struct UntouchedCase {
  std::string file;  // path on disk below "."
  std::string bytes;
  std::string given;
  std::string after;
};

TEST(SidRename, NotASidDataFileIsLeftAlone) {
  const std::string tune = PsidBytes("Zorbel");
  const std::vector<UntouchedCase> cases = {
      // Neither ".d" nor ".D": the buffer stays as it was.
      {"BLORVIN/ZANTREX", tune, "./BLORVIN/ZANTREX", "./BLORVIN/ZANTREX"},
      {"BLORVIN/ZANTREX.SID", tune, "./BLORVIN/ZANTREX.SID", "./BLORVIN/ZANTREX.SID"},
      // No "dat" behind the dot.
      {"BLORVIN/ZANTREX.DOC", tune, "./BLORVIN/ZANTREX.DOC", "./BLORVIN/ZANTREX.doc"},
      {"OLD.DIR/NOTES.TXT", tune, "./OLD.DIR/NOTES.TXT", "./OLD.dir/notes.txt"},
      // The magic decides.
      {"BLORVIN/KWEEP.DAT", "PSIX" + tune.substr(4), "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat"},
      {"BLORVIN/KWEEP.DAT", "psid" + tune.substr(4), "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat"},
      {"BLORVIN/KWEEP.DAT", "PSI", "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat"},
      {"BLORVIN/KWEEP.DAT", "", "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat"},
      {"BLORVIN/KWEEP.DAT", " PSID", "./BLORVIN/KWEEP.DAT", "./BLORVIN/KWEEP.dat"},
  };
  for (const UntouchedCase& c : cases) {
    SCOPED_TRACE(c.given + " holding " + std::to_string(c.bytes.size()) + " bytes");
    TempTree tree;
    Put(c.file, c.bytes);
    std::map<std::string, std::string> before = Snapshot(".");

    RenameOutcome o = RenameAsTheWalkDoes(c.given);

    EXPECT_EQ(o.iResult, 1);
    EXPECT_EQ(o.after, P(c.after));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Snapshot("."), before);
  }
}

TEST(SidRename, MissingFileIsNotASidDataFile) {
  TempTree tree;
  MakeDir("BLORVIN");
  RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/GONE.DAT");
  EXPECT_EQ(o.iResult, 1);
  EXPECT_EQ(o.after, P("./BLORVIN/GONE.dat"));
  EXPECT_TRUE(ListNames("BLORVIN").empty());
}

struct MovedCase {
  std::string file;  // path on disk below "."
  std::string bytes;
  std::string given;
  std::string after;
  std::string newName;  // in the same directory
};

TEST(SidRename, NamesFromTitleAndFallback) {
  const std::string noTitle = PsidBytes("");
  const std::vector<MovedCase> cases = {
      // Four bytes of magic and nothing more: empty title, fallback name.
      {"BLORVIN/FOUR.DAT", "PSID", "./BLORVIN/FOUR.DAT", "./BLORVIN/FOUR.dat", "Four.sid"},
      // The file ends before the title field.
      {"BLORVIN/SHORT.DAT", "PSID\x01\x02", "./BLORVIN/SHORT.DAT", "./BLORVIN/SHORT.dat", "Short.sid"},
      // The file ends inside the title field: the part read is the title.
      {"BLORVIN/CUT.DAT", PsidBytes("Zorbel").substr(0, 28), "./BLORVIN/CUT.DAT", "./BLORVIN/CUT.dat", "Zorbel.sid"},
      // A small ".d" wins over an earlier ".D": X.DIR keeps its capitals.
      {"X.DIR/tune.dat", noTitle, "./X.DIR/tune.dat", "./X.DIR/tune.dat", "Tune.sid"},
      {"X.DIR/TUNE.dat", noTitle, "./X.DIR/TUNE.dat", "./X.DIR/TUNE.dat", "Tune.sid"},
      {"X.DIR/Tune.Dat", noTitle, "./X.DIR/Tune.Dat", "./X.dir/tune.dat", "Tune.sid"},
      // 32 title characters without a NUL all count: 28 behind the article are too many.
      {"BLORVIN/QUANDLE.DAT", PsidBytes("The Quandle Mivory Trastic Zobos"), "./BLORVIN/QUANDLE.DAT",
       "./BLORVIN/QUANDLE.dat", "Quandle.sid"},
      {"BLORVIN/QUANDLE.DAT", PsidBytes("The Quandle Mivory Trastic Zobo"), "./BLORVIN/QUANDLE.DAT",
       "./BLORVIN/QUANDLE.dat", "Quandle_Mivory_Trastic_Zobo.sid"},
      // The fallback ends at the first dot.
      {"BLORVIN/A.B.DAT", noTitle, "./BLORVIN/A.B.DAT", "./BLORVIN/A.B.dat", "A.sid"},
      // A name without a dot, below a directory that has ".D" and "dat".
      {"TUNES.DAT/KWEEP", noTitle, "./TUNES.DAT/KWEEP", "./TUNES.dat/kweep", "Kweep.sid"},
      {"TUNES.DAT/KWEEP", PsidBytes("Kweep Delight"), "./TUNES.DAT/KWEEP", "./TUNES.dat/kweep", "Kweep_Delight.sid"},
#ifndef _WIN32  // where it separates, no name holds a backslash
      // A backslash is an ordinary name character here.
      {"BLORVIN/A\\B.DAT", noTitle, "./BLORVIN/A\\B.DAT", "./BLORVIN/A\\B.dat", "A\\b.sid"},
#endif
      // The longest fallback that still takes ".sid" in its 128 characters.
      {"BLORVIN/" + std::string(123, 'Z') + ".DAT", noTitle, "./BLORVIN/" + std::string(123, 'Z') + ".DAT",
       "./BLORVIN/" + std::string(123, 'Z') + ".dat", "Z" + std::string(122, 'z') + ".sid"},
  };
  for (const MovedCase& c : cases) {
    SCOPED_TRACE(c.given);
    TempTree tree;
    Put(c.file, c.bytes);
    std::string dir = DirOf(c.file);

    RenameOutcome o = RenameAsTheWalkDoes(c.given);

    EXPECT_EQ(o.iResult, 0);
    EXPECT_EQ(o.after, P(c.after));
    EXPECT_EQ(o.out, P(DirOf(c.after) + c.newName) + "\n");
    EXPECT_EQ(ListNames(dir), Sorted({c.newName}));
    EXPECT_EQ(ListNames("."), Sorted({dir.substr(0, dir.size() - 1)}));
    if (Exists(dir + c.newName)) {
      EXPECT_EQ(ReadFile(dir + c.newName), c.bytes);
    }
  }
}

TEST(SidRename, FailsWithoutCreatingOrRemoving) {
  struct FailCase {
    std::string file;
    std::string given;
    std::string after;
  };
  const std::vector<FailCase> cases = {
      // No separator: no directory to move the file in.
      {"ZANTREX.DAT", "ZANTREX.DAT", "ZANTREX.dat"},
      // A fallback that leaves no room for ".sid" in 128 characters.
      {"BLORVIN/" + std::string(124, 'Z') + ".DAT", "./BLORVIN/" + std::string(124, 'Z') + ".DAT",
       "./BLORVIN/" + std::string(124, 'Z') + ".dat"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.given);
    TempTree tree;
    Put(c.file, PsidBytes(""));
    std::map<std::string, std::string> before = Snapshot(".");

    RenameOutcome o = RenameAsTheWalkDoes(c.given);

    EXPECT_EQ(o.iResult, -1);
    EXPECT_EQ(o.after, P(c.after));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Snapshot("."), before);
  }
}

TEST(SidRename, NewNameTakenInAnyLetterCase) {
  for (std::string taken : {"Zorbel.sid", "zorbel.sid", "ZORBEL.SID"}) {
    SCOPED_TRACE(taken);
    TempTree tree;
    Put("BLORVIN/A.DAT", PsidBytes("Zorbel"));
    Put("BLORVIN/" + taken, "the older tune");
    std::map<std::string, std::string> before = Snapshot(".");

    RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/A.DAT");

    EXPECT_EQ(o.iResult, -1);
    EXPECT_EQ(o.after, P("./BLORVIN/A.dat"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Snapshot("."), before);
  }
}

TEST(SidRename, DirectoryBearingTheNewNameReceivesTheTune) {
  for (std::string dirName : {"Zantrex_Overture.sid", "ZANTREX_OVERTURE.SID"}) {
    SCOPED_TRACE(dirName);
    TempTree tree;
    const std::string tune = PsidBytes("Zantrex Overture");
    Put("BLORVIN/ZANTREX.DAT", tune);
    MakeDir("BLORVIN/" + dirName);

    RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/ZANTREX.DAT");

    EXPECT_EQ(o.iResult, 0);
    // The tune goes in under its old name as the buffer holds it.
    EXPECT_EQ(o.out, P("./BLORVIN/Zantrex_Overture.sid/ZANTREX.dat") + "\n");
    EXPECT_EQ(ListNames("BLORVIN"), Sorted({dirName}));
    EXPECT_EQ(ListNames("BLORVIN/" + dirName), Sorted({"ZANTREX.dat"}));
    if (Exists("BLORVIN/" + dirName + "/ZANTREX.dat")) {
      EXPECT_EQ(ReadFile("BLORVIN/" + dirName + "/ZANTREX.dat"), tune);
    }
  }
}

#ifdef _WIN32
// The read-only attribute stands for the permission bits.
TEST(SidRename, MoveKeepsReadOnlyAttributeAndModificationTime) {
  const auto tLongAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  for (bool bReadOnly : {false, true}) {
    SCOPED_TRACE(bReadOnly);
    TempTree tree;
    const std::string tune = PsidBytes("Zorbel Dance", std::string(9000, 'x'));
    Put("BLORVIN/ZORBEL.DAT", tune);
    std::filesystem::last_write_time("BLORVIN/ZORBEL.DAT", tLongAgo);
    const auto tWritten = std::filesystem::last_write_time("BLORVIN/ZORBEL.DAT");
    if (bReadOnly) MakeReadOnly("BLORVIN/ZORBEL.DAT");

    RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/ZORBEL.DAT");

    EXPECT_EQ(o.iResult, 0);
    EXPECT_EQ(ListNames("BLORVIN"), Sorted({"Zorbel_Dance.sid"}));
    EXPECT_EQ(IsReadOnly("BLORVIN/Zorbel_Dance.sid"), bReadOnly);
    EXPECT_EQ(std::filesystem::last_write_time("BLORVIN/Zorbel_Dance.sid"), tWritten);
    EXPECT_EQ(ReadFile("BLORVIN/Zorbel_Dance.sid"), tune);
  }
}
#else  // links, and permission bits as POSIX has them
TEST(SidRename, LinkBearingTheNewNameIsNotFollowed) {
  TempTree tree;
  std::string outside = tree.root() + "_out";
  std::filesystem::create_directory(outside);
  Put("BLORVIN/ZANTREX.DAT", PsidBytes("Zantrex Overture"));
  ASSERT_EQ(symlink(outside.c_str(), "BLORVIN/Zantrex_Overture.sid"), 0);

  RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/ZANTREX.DAT");

  EXPECT_EQ(o.iResult, -1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(ListNames("BLORVIN"), Sorted({"ZANTREX.DAT", "Zantrex_Overture.sid"}));
  std::filesystem::remove_all(outside);
}

TEST(SidRename, MoveKeepsModeAndModificationTime) {
  for (int iMode : {0644, 0444, 0600}) {
    SCOPED_TRACE(iMode);
    TempTree tree;
    const std::string tune = PsidBytes("Zorbel Dance", std::string(9000, 'x'));
    Put("BLORVIN/ZORBEL.DAT", tune);
    ASSERT_EQ(chmod("BLORVIN/ZORBEL.DAT", static_cast<mode_t>(iMode)), 0);
    // 2001-01-01, with nanoseconds to see that nothing is rounded.
    struct timespec times[2] = {{978307200, 0}, {978307200, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, "BLORVIN/ZORBEL.DAT", times, 0), 0);

    RenameOutcome o = RenameAsTheWalkDoes("./BLORVIN/ZORBEL.DAT");

    EXPECT_EQ(o.iResult, 0);
    EXPECT_EQ(ListNames("BLORVIN"), Sorted({"Zorbel_Dance.sid"}));
    struct stat st;
    ASSERT_EQ(lstat("BLORVIN/Zorbel_Dance.sid", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(iMode));
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(ReadFile("BLORVIN/Zorbel_Dance.sid"), tune);
  }
}
#endif

}  // namespace
