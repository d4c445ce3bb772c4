// End-to-end runs of the Windows program on what only Windows has: names
// outside every code page, look-alikes of the separator and of "..", the
// end-of-file byte of old text files, a tune that another program holds
// open, and the system and hidden attributes. Each test runs the real
// yrma_2.exe in a small collection and checks the console, the error log and
// the tree afterwards. Paths are UTF-8 here, as the helpers take them.

#ifdef _WIN32

#include <gtest/gtest.h>

#include "support/windows_api.h"

#include <cerrno>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/collections.h"
#include "support/converter_process.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"

namespace {

const std::string RELEASE_1_6_LINE = std::string(35, ' ') + "release 1.6";
const std::string RELEASE_2_0_LINE = std::string(35, ' ') + "release 2.0";
const std::string DOCUMENT_AFTER = "DOCUMENTS/qx_sids.txt";
const std::string ERROR_LOG = "yrma_2.err";

// "．．＼．．＼outside": full-width full stops and reverse solidus, which a
// conversion to the ANSI code page may turn into "..\..\outside".
const std::string FULL_WIDTH_WAY_OUT =
    "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBCoutside";
// "．．＼": the same look-alike of "..\" in front of a file name.
const std::string FULL_WIDTH_UP = "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC";

std::string DocumentOf(const std::string& fifthLine) {
  return "Quixmoor SID Collection (YRMA)\r\n\r\nCommodore 64 music\r\n\r\n" + fifthLine + "\r\n\r\nEnjoy!\r\n";
}

// A release 1.6 collection named chiptree at the path where, below a fresh temporary
// directory, which is the current directory meanwhile.
class Collection {
 public:
  explicit Collection(const std::string& where = "chiptree") : root_(where) {
    Put(In("TERVASK/README.TXT"), "Orvy Tervask\r\n");  // Put makes the directories on the way
    Put(In("documnts/qx_sids.txt"), DocumentOf(RELEASE_1_6_LINE));
  }

  // The collection's main directory, relative to the temporary directory's parent.
  std::string Dir() const { return tree_.root() + "/" + root_; }
  // A path inside the collection, relative to the temporary directory.
  std::string In(const std::string& rel) const { return root_ + "/" + rel; }
  // Standard output and the standard error apart.
  ArgumentRun Run() const { return RunConverterWithArguments(tree_.root() + "/" + root_, {}, "y\n"); }
  // Every file of the collection but the release document, the error log and
  // the sentinel directory's note.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> mapFiles = Snapshot(root_);
    mapFiles.erase(DOCUMENT_AFTER);
    mapFiles.erase(ERROR_LOG);
    mapFiles.erase("TERVASK/README.TXT");
    mapFiles.erase("Orvy_Tervask/README.TXT");
    return mapFiles;
  }
  // The lines of the error log, sorted; none when there is no log.
  std::vector<std::string> LogLines() const { return Sorted(FileLines(In(ERROR_LOG))); }

 private:
  TempTree tree_;
  std::string root_;
};

// What the summary says after the elapsed time.
std::string Outcome(const std::string& out) {
  const std::string seconds = " seconds\n";
  std::size_t uPos = out.rfind(seconds);
  return uPos == std::string::npos ? "(no summary)" : out.substr(uPos + seconds.size());
}

std::string Errors(int iCount) {
  return "\n" + std::to_string(iCount) + " errors detected.  Check the yrma_2.err file for details.\n";
}

const std::string SUCCESS = "\nConversion was successful!  Enjoy YRMA 2.0!\n";

// Every entry of dir outside its subdirectory skip.
std::map<std::string, EntryState> StateOutside(const std::string& dir, const std::string& skip) {
  std::map<std::string, EntryState> state = TreeState(dir);
  for (auto it = state.begin(); it != state.end();) {
    bool bInside = it->first == skip || StartsWith(it->first, skip + "/");
    it = bInside ? state.erase(it) : std::next(it);
  }
  return state;
}

// ---- Names ----------------------------------------------------------------------

// Tunes and files beside the collection, in its folder and the one above,
// under the names that "..\..\outside" and "..\" would reach, stay as they
// are; the tunes of the full-width directory are converted where they lie.
TEST(WindowsNames, FullWidthLookAlikesLeadNowhereOutsideTheCollection) {
  Collection c("top/chiptree");
  for (const std::string& outside : {std::string("outside"), std::string("top/outside")}) {
    Put(outside + "/FW.DAT", PsidBytes("Full Width", "outside"));
    Put(outside + "/NOTES.TXT", "not a tune");
  }
  Put("top/LOOSE.DAT", PsidBytes("", "loose outside"));
  Put("LOOSE.DAT", PsidBytes("", "loose further out"));
  Put(c.In(FULL_WIDTH_WAY_OUT + "/FW.DAT"), PsidBytes("Full Width", "inside"));
  Put(c.In(FULL_WIDTH_UP + "LOOSE.DAT"), PsidBytes("", "loose inside"));
  std::map<std::string, EntryState> outside = StateOutside(".", "top/chiptree");

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", StateDiff(outside, StateOutside(".", "top/chiptree"), ContentOnly()));
  std::map<std::string, std::string> mapInside = {
      {FULL_WIDTH_WAY_OUT + "/Full_Width.sid", PsidBytes("Full Width", "inside")},
      // The fallback capitalises ASCII letters only; the full-width signs stay as they are.
      {FULL_WIDTH_UP + "loose.sid", PsidBytes("", "loose inside")},
  };
  EXPECT_EQ(mapInside, c.Files());
  std::vector<std::string> vShown = {P("./" + FULL_WIDTH_WAY_OUT + "/Full_Width.sid"),
                                     P("./" + FULL_WIDTH_UP + "loose.sid"), P("./DOCUMENTS/qx_sids.txt")};
  EXPECT_EQ(Sorted(vShown), Sorted(ProgressLines(run.out)));
  EXPECT_EQ(SUCCESS, Outcome(run.out));
}

// Each tune gets the name the Linux program gives it: the title's name, or
// the old name with its first ASCII letter a capital and every byte from
// 0x80 up as it was. Console and log carry the names as UTF-8.
TEST(WindowsNames, NamesBeyondTheCodePageAreConvertedAndShownAsUtf8) {
  const std::string night = "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C";       // Ночь
  const std::string nightSmall = "\xD0\xBD\xD0\xBE\xD1\x87\xD1\x8C";  // ночь
  const std::string tunes = "\xE6\x9B\xB2\xE9\x9B\x86";               // 曲集
  const std::string summer = "\xC3\x89t\xC3\xA9";                     // Été
  struct {
    std::string before;
    const char* szTitle;
    std::string after;  // empty: stays under its old name
  } const CASES[] = {
      {"h\xC5\x91se.dat", "", "H\xC5\x91se.sid"},  // hőse
      {night + "/NIGHT.DAT", "Night Song", night + "/Night_Song.sid"},
      {night + "/" + nightSmall + ".dat", "", night + "/" + nightSmall + ".sid"},
      {tunes + "/\xE6\x9B\xB2.dat", "", tunes + "/\xE6\x9B\xB2.sid"},          // 曲
      {summer + "/\xC3\xA9.DAT", "", summer + "/\xC3\xA9.sid"},                // é
      {summer + "/zorbel.dat", "Zat\xE9 Zorbel", summer + "/Zat_Zorbel.sid"},  // é in ISO 8859-1
      {tunes + "/RIVER.DAT", "River", ""},                                     // River.sid is there already
  };
  Collection c;
  Put(c.In(tunes + "/River.sid"), "not a tune");
  std::map<std::string, std::string> mapWant = {{tunes + "/River.sid", "not a tune"}};
  std::vector<std::string> vShown = {".\\DOCUMENTS\\qx_sids.txt"};
  for (const auto& tune : CASES) {
    std::string bytes = PsidBytes(tune.szTitle, tune.before);
    Put(c.In(tune.before), bytes);
    mapWant[tune.after.empty() ? tune.before : tune.after] = bytes;
    if (!tune.after.empty()) vShown.push_back(P("./" + tune.after));
  }

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(mapWant, c.Files());
  EXPECT_EQ(Sorted(vShown), Sorted(ProgressLines(run.out)));
  // Small letters from the extension's dot on, as the walk left the path.
  EXPECT_EQ(std::vector<std::string>{"Duplicate File? : " + P("./" + tunes + "/RIVER.dat")}, c.LogLines());
  EXPECT_EQ(
      "Could not move " + P("./" + tunes + "/RIVER.dat") + " to " + P("./" + tunes + "/River.sid") + ": File exists\n",
      run.err);
  EXPECT_EQ(Errors(1), Outcome(run.out));
}

// Writes a file by its UTF-16 name, which UTF-8 may be unable to give.
bool WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  DWORD dwWritten = 0;
  BOOL bWritten = ::WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
  CloseHandle(hFile);
  return bWritten && dwWritten == bytes.size();
}

// A name with an unpaired surrogate has no UTF-8 form: the entry stays as it
// is, a directory is not entered, and the log shows the odd unit escaped.
TEST(WindowsNames, NameWithoutUtf8FormStaysAndIsLogged) {
  Collection c;
  const std::wstring dir = Wide(c.In("odd")) + L"\xDC00";
  if (!WriteWide(Wide(c.In("bad")) + L"\xD800.dat", PsidBytes("Bad Name"))) {
    GTEST_SKIP() << "the system refuses a file name with an unpaired surrogate (error " << GetLastError() << ")";
  }
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(WriteWide(dir + L"\\TUNE.DAT", PsidBytes("Odd Place")));
  std::map<std::string, std::string> mapBefore = c.Files();
  std::map<std::string, std::string> mapMade = {{"bad\\uD800.dat", PsidBytes("Bad Name")},
                                                {"odd\\uDC00/TUNE.DAT", PsidBytes("Odd Place")}};
  if (mapBefore != mapMade) {
    GTEST_SKIP() << "the system does not list the names as they were made: " << testing::PrintToString(mapBefore);
  }

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(mapMade, c.Files());
  EXPECT_EQ((std::vector<std::string>{"Name not readable : .\\bad\\uD800.dat", "Name not readable : .\\odd\\uDC00"}),
            c.LogLines());
  EXPECT_EQ(Errors(2), Outcome(run.out));
}

// Names that end in a dot or a space are names of their own on the disk
// (NTFS holds them, and so does the Linux file system below Wine); the Win32
// rules for paths cut that end off, so such a name given as it is reaches
// another entry or none. Each tune is converted as the Linux program converts it.
TEST(WindowsNames, NamesEndingInDotOrSpaceAreConvertedAsListed) {
  Collection c;
  const std::wstring root = L"\\\\?\\" + Wide(P(c.Dir()));
  struct {
    const wchar_t* dir;  // nullptr: the main directory
    const wchar_t* wszName;
    const char* szTitle;
    const char* after;
  } const CASES[] = {
      {nullptr, L"DOT.DAT.", "Dot Tune", "Dot_Tune.sid"},
      {nullptr, L"SPACE.DAT ", "Space Tune", "Space_Tune.sid"},
      {nullptr, L"B.DAT.", "Upper B", "Upper_B.sid"},
      {nullptr, L"b.dat", "Lower B", "Lower_B.sid"},
      {L"GAMES.", L"G1.DAT", "In Dotted Dir", "GAMES./In_Dotted_Dir.sid"},
      {L"GAMES", L"G2.DAT", "In Plain Dir", "GAMES/In_Plain_Dir.sid"},
      // A file named like a device is a file here: it stays, as on Linux,
      // since its title and its own name give only names of devices.
      {nullptr, L"NUL.DAT", "Con", "NUL.DAT"},
  };
  std::map<std::string, std::string> mapWant;
  for (const auto& tune : CASES) {
    std::wstring dir = tune.dir ? root + L"\\" + tune.dir : root;
    if (tune.dir) CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(WriteWide(dir + L"\\" + tune.wszName, PsidBytes(tune.szTitle)));
    mapWant[tune.after] = PsidBytes(tune.szTitle);
  }

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(mapWant, c.Files());
  EXPECT_EQ(std::vector<std::string>{"Duplicate File? : .\\NUL.dat"}, c.LogLines());
}

// ---- Files --------------------------------------------------------------------------

// Old DOS text files may hold the end-of-file byte 0x1A; the document is read
// in binary, so no line after it is lost, and its CR LF ends stay CR LF.
TEST(WindowsFiles, ReleaseDocumentKeepsEveryLineAfterAnEndOfFileByte) {
  Collection c;
  const std::string head = "Quixmoor SID Collection (YRMA)\r\n\x1A\r\nCommodore\x1A 64 music\r\n\r\n";
  const std::string tail = "\r\n\x1A\r\nEnjoy the tunes!\r\n\x1A";
  WriteFile(c.In("documnts/qx_sids.txt"), head + RELEASE_1_6_LINE + tail);

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string::npos, run.out.find("Do you wish to continue? >")) << "the release check failed";
  // The last line had no line end; the rewrite gives it one.
  EXPECT_EQ(head + RELEASE_2_0_LINE + tail + "\r\n", ReadFile(c.In(DOCUMENT_AFTER)));
  EXPECT_EQ(SUCCESS, Outcome(run.out));
}

// A tune that another program holds open without letting it be removed
// cannot be moved: it stays whole under its old name, and the log and the
// summary count it. The other tunes are converted.
TEST(WindowsFiles, TuneHeldOpenByAnotherProgramStaysAndIsLogged) {
  Collection c;
  Put(c.In("Held/HELD.DAT"), PsidBytes("Held Tune"));
  Put(c.In("Held/FREE.DAT"), PsidBytes("Free Tune"));
  ArgumentRun run;
  {
    FileHolder holder(c.In("Held/HELD.DAT"));
    ASSERT_TRUE(holder.Holding());
    run = c.Run();
  }

  EXPECT_EQ(0, run.status);
  std::map<std::string, std::string> mapWant = {{"Held/HELD.DAT", PsidBytes("Held Tune")},
                                                {"Held/Free_Tune.sid", PsidBytes("Free Tune")}};
  EXPECT_EQ(mapWant, c.Files());
  EXPECT_EQ((std::vector<std::string>{".\\DOCUMENTS\\qx_sids.txt", ".\\Held\\Free_Tune.sid"}),
            Sorted(ProgressLines(run.out)));
  EXPECT_EQ(std::vector<std::string>{"Duplicate File? : .\\Held\\HELD.dat"}, c.LogLines());
  // The system's reason, on the standard error.
  EXPECT_EQ(
      "Could not move .\\Held\\HELD.dat to .\\Held\\Held_Tune.sid: " + std::generic_category().message(EACCES) + "\n",
      run.err);
  EXPECT_EQ(Errors(1), Outcome(run.out));
}

// Only the hidden attribute hides an entry; the system attribute does not.
TEST(WindowsFiles, SystemAttributeHidesNothingHiddenAttributeHidesEntry) {
  struct {
    const char* szTune;
    const char* szTitle;
    const char* szMarked;  // the entry given the attribute
    bool bSystem;          // the system attribute, else the hidden one
    const char* after;
  } const CASES[] = {
      {"SysDir/SYS.DAT", "System Dir", "SysDir", true, "SysDir/System_Dir.sid"},
      {"HidDir/HID.DAT", "Hidden Dir", "HidDir", false, "HidDir/HID.DAT"},
      {"SYSFILE.DAT", "System File", "SYSFILE.DAT", true, "System_File.sid"},
      {"HIDFILE.DAT", "Hidden File", "HIDFILE.DAT", false, "HIDFILE.DAT"},
  };
  Collection c;
  std::map<std::string, std::string> mapWant;
  for (const auto& tune : CASES) {
    std::string bytes = PsidBytes(tune.szTitle);
    Put(c.In(tune.szTune), bytes);
    if (tune.bSystem) {
      MarkSystem(c.In(tune.szMarked));
    } else {
      MarkHidden(c.In(tune.szMarked));
    }
    mapWant[tune.after] = bytes;
  }

  ArgumentRun run = c.Run();

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(mapWant, c.Files());
  EXPECT_EQ((std::vector<std::string>{".\\DOCUMENTS\\qx_sids.txt", ".\\SysDir\\System_Dir.sid", ".\\System_File.sid"}),
            Sorted(ProgressLines(run.out)));
  EXPECT_EQ(SUCCESS, Outcome(run.out));
}

}  // namespace

#endif
