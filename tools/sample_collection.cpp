#include "tools/sample_collection.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <system_error>

#include "platform/names.h"
#include "renaming/sid_rename.h"
#include "renaming/title_to_name.h"
#include "run/dir_names.h"

namespace {

// Raw engine output only: the standard distributions differ between
// libraries, and the collection must not.
using Random = std::mt19937;

std::size_t Pick(Random& rng, std::size_t uCount) { return rng() % uCount; }

std::string Slashed(std::string szName) {
  for (char& c : szName) {
    if (c == '\\') c = '/';
  }
  return szName;
}

// ---- Directories --------------------------------------------------------------

// Every rename chain of the table starts at a directory of release 1.6. A
// child lies in its parent's 1.6 directory; of the two spellings of one short
// name only the 8.3 one exists. DOS stored some names in capitals.
void PlanDirectories(SampleCollection& sample, Random& rng) {
  std::map<std::string, std::size_t> mapNow;  // name after the rows so far -> directory
  for (std::size_t uRow = 0; uRow < DIR_NAMES_COUNT; ++uRow) {
    char szSource[BUFF_LEN];
    char szTarget[BUFF_LEN];
    if (!RenamePaths(szDir_Names[uRow], szSource, szTarget)) continue;  // the pass would skip it too
    std::string szOld = Slashed(szSource).substr(2);                    // the plan's paths start below "./"
    std::string szNew = Slashed(szTarget);
    auto it = mapNow.find(szOld);
    if (it != mapNow.end()) {  // the next step of a rename under way
      std::size_t uDir = it->second;
      mapNow.erase(it);
      sample.vDirs[uDir].szFinal = szNew;
      mapNow[szNew] = uDir;
      continue;
    }
    std::size_t uSlash = szOld.rfind('/');
    std::string szLeaf = uSlash == std::string::npos ? szOld : szOld.substr(uSlash + 1);
    if (szLeaf.size() > 8) continue;
    std::string szParent;
    if (uSlash != std::string::npos) {
      auto parent = mapNow.find(szOld.substr(0, uSlash));
      if (parent == mapNow.end()) continue;
      szParent = sample.vDirs[parent->second].szOld + "/";
    }
    if (Pick(rng, 3) == 0) szLeaf = AsciiUpperCased(szLeaf);
    sample.vDirs.push_back({szParent + szLeaf, szNew});
    mapNow[szNew] = sample.vDirs.size() - 1;
  }
}

const SampleDir* FindFinal(const SampleCollection& sample, const std::string& szFinal) {
  for (const SampleDir& dir : sample.vDirs) {
    if (dir.szFinal == szFinal) return &dir;
  }
  return nullptr;
}

void AddFile(SampleCollection& sample, const SampleDir* pDir, const std::string& szName, const std::string& szBytes) {
  sample.vFiles.push_back({pDir ? pDir->szOld : "", pDir ? pDir->szFinal : "", szName, szBytes});
}

// ---- Files that are no tunes ------------------------------------------------------

const char* const DOCUMENT =
    "Quixmoor SID Collection (YRMA)\r\n"
    "\r\n"
    "Commodore 64 music in PSID files, one tune to a file\r\n"
    "\r\n"
    "                                   release 1.6\r\n"
    "\r\n"
    "Unzip the collection into a directory of its own, named chiptree.\r\n"
    "The tunes lie in the directories of their composers and groups;\r\n"
    "games and demos of unknown authors have directories of their own.\r\n"
    "\r\n"
    "Enjoy the tunes!\r\n";

void PlanOtherFiles(SampleCollection& sample) {
  const SampleDir* pDocuments = FindFinal(sample, "DOCUMENTS");
  const SampleDir* pGames = FindFinal(sample, "GAMES/A-F");
  AddFile(sample, pDocuments, "qx_sids.txt", DOCUMENT);
  AddFile(sample, pDocuments, "HISTORY.DOC", "Release 1.6 adds 212 tunes.\r\n");
  AddFile(sample, nullptr, "README.TXT", "Read documnts/qx_sids.txt first.\r\n");
  AddFile(sample, nullptr, "FILE_ID.DIZ", "QX SIDs 1.6\r\n");
  AddFile(sample, pGames, "KWEEP.DAT", "A data file of a game, not a tune.\r\n");
  AddFile(sample, pGames, "lower.dat", std::string("psid\x00\x02", 6) + std::string(60, 'x'));
  AddFile(sample, pGames, "SHORT.DAT", "PSI");
}

// ---- Tunes -----------------------------------------------------------------------

const char* const WORDS[] = {
    "Zorbel", "Quandle", "Mivory", "Trastic", "Zobo",    "Blorvin",  "Zantrex", "Kweep",  "Yastrel",
    "Dance",  "Return",  "Theme",  "Loader",  "Intro",   "Groove",   "Ballad",  "Finale", "Hymn",
    "Night",  "Star",    "River",  "Castle",  "Dream",   "Storm",    "Moon",    "Robot",  "Galaxy",
    "Dragon", "Knight",  "Waltz",  "Lullaby", "Fanfare", "Rhapsody", "Tower",   "Comet",  "Harbour",
};

// Every letter that the converter spells with two letters, and some it does not.
const char* const FOREIGN_WORDS[] = {
    "\xC4rgel",
    "\xC5sel",
    "\xC6lf",
    "\xD6"
    "dland",
    "\xD8rnik",
    "\xDC"
    "bzor",
    "M\xE4rk",
    "Bl\xE5"
    "b\xF8r",
    "S\xE6lt",
    "Kv\xF6ldo",
    "Gr\xFCn",
    "Zat\xE9",
    "Glo\xDF"
    "e",
    "\xC9lan",
};

const char* const AUTHORS[] = {"Orvy Tervask", "Dausen Zedudrarv", "Leraton Sound", "Webe 16", "<?>"};

template <std::size_t N>
std::string AnyOf(Random& rng, const char* const (&aszWords)[N]) {
  return aszWords[Pick(rng, N)];
}

std::string Words(Random& rng, std::size_t uCount) {
  std::string szText = AnyOf(rng, WORDS);
  for (std::size_t i = 1; i < uCount; ++i) szText += " " + AnyOf(rng, WORDS);
  return szText;
}

std::string Minutes(Random& rng) {
  unsigned uSeconds = static_cast<unsigned>(Pick(rng, 600));
  return std::to_string(uSeconds / 60) + ":" + std::to_string(uSeconds / 10 % 6) + std::to_string(uSeconds % 10);
}

// A title as composers and rippers wrote them, cut to the 32 bytes of the field.
std::string MakeTitle(Random& rng) {
  std::string szWord = AnyOf(rng, WORDS);
  std::string szTitle;
  switch (Pick(rng, 16)) {
    case 0:
    case 1:
    case 2:
    case 3: szTitle = Words(rng, 2 + Pick(rng, 2)); break;
    case 4: szTitle = "The " + Words(rng, 2); break;
    case 5: szTitle = "THE " + AsciiLowerCased(Words(rng, 2)); break;
    case 6: szTitle = Words(rng, 1 + Pick(rng, 2)) + " TIME: " + Minutes(rng); break;
    case 7:
      szTitle = Pick(rng, 2) ? AnyOf(rng, FOREIGN_WORDS) + " " + szWord : szWord + " " + AnyOf(rng, FOREIGN_WORDS);
      break;
    case 8: {
      const std::string aszForms[] = {szWord + "'s " + AnyOf(rng, WORDS), "Don't " + szWord,
                                      szWord + "'n'" + AnyOf(rng, WORDS), szWord + " 'Tis", szWord + "'"};
      szTitle = aszForms[Pick(rng, 5)];
      break;
    }
    case 9: szTitle = Pick(rng, 2) ? szWord + " & " + AnyOf(rng, WORDS) : szWord + "&" + AnyOf(rng, WORDS); break;
    case 10: {
      const std::string aszForms[] = {szWord + "+", szWord + "++", szWord + " +  ", szWord + "+2"};
      szTitle = aszForms[Pick(rng, 4)];
      break;
    }
    case 11: szTitle = szWord + (Pick(rng, 2) ? " - " : "-") + AnyOf(rng, WORDS); break;
    case 12:  // too long for a name of 27 characters
      while (szTitle.size() < 28) szTitle += AnyOf(rng, WORDS) + " ";
      break;
    case 13: break;  // no title at all
    case 14: {
      const std::string aszForms[] = {"...", "(" + szWord + ")", "\xA9 " + szWord, "--"};
      szTitle = aszForms[Pick(rng, 4)];
      break;
    }
    default: szTitle = Pick(rng, 2) ? std::to_string(1980 + Pick(rng, 20)) + " " + szWord : szWord + " 64"; break;
  }
  return szTitle.substr(0, 32);
}

struct PlannedTune {
  std::size_t uDir;
  std::string szName;
  std::string szTitle;
};

// An 8.3 name unique in its directory whatever the letter case: letters, then
// the directory's running number.
std::string MakeName(Random& rng, int iNumber) {
  std::string szDigits = std::to_string(iNumber);
  while (szDigits.size() < 3) szDigits = "0" + szDigits;
  std::size_t uLetters = szDigits.size() < 8 ? 8 - szDigits.size() : 1;
  std::string szName = AsciiUpperCased(AnyOf(rng, WORDS)).substr(0, uLetters > 5 ? 5 : uLetters) + szDigits;
  return Pick(rng, 2) ? szName + ".DAT" : AsciiLowerCased(szName) + ".dat";
}

// The old name that the converter falls back on: capitalised, before the dot.
std::string FallbackOf(const std::string& szName) {
  std::string szStem = AsciiLowerCased(szName.substr(0, szName.find('.')));
  szStem[0] = AsciiUpper(szStem[0]);
  return szStem;
}

// A second tune beside the last one whose title may give the same name.
PlannedTune MakeTwin(Random& rng, PlannedTune& first, int iNumber) {
  PlannedTune twin{first.uDir, MakeName(rng, iNumber), first.szTitle};
  switch (Pick(rng, 4)) {
    case 0: break;                                                         // the same title
    case 1: twin.szTitle = ("The " + first.szTitle).substr(0, 32); break;  // article
    case 2: twin.szTitle = AsciiUpperCased(first.szTitle); break;          // differs in letter case only
    default:                                                               // a title naming the other's old name
      first.szTitle.clear();
      twin.szTitle = FallbackOf(first.szName);
      break;
  }
  return twin;
}

std::string TitleField(const std::string& szText) {
  std::string szField = szText.substr(0, TITLE_LEN);
  szField.resize(TITLE_LEN, '\0');
  return szField;
}

// A version 2 PSID header of 124 bytes, then the tune's data up to the size.
std::string PsidFile(Random& rng, const std::string& szTitle, std::size_t uSize) {
  std::string szBytes = "PSID";
  szBytes += std::string("\x00\x02\x00\x7c\x00\x00\x10\x00\x10\x03\x00\x01\x00\x01\x00\x00\x00\x00", TITLE_OFFSET - 4);
  szBytes += TitleField(szTitle);
  szBytes += TitleField(AnyOf(rng, AUTHORS));
  szBytes += TitleField(std::to_string(1982 + Pick(rng, 15)) + " Quixmoor");
  szBytes += std::string(6, '\0');
  szBytes += std::string("\x00\x10", 2);  // load address of the data
  while (szBytes.size() < uSize) {
    unsigned uBits = static_cast<unsigned>(rng());
    for (int i = 0; i < 4 && szBytes.size() < uSize; ++i, uBits >>= 8) szBytes += static_cast<char>(uBits & 0xff);
  }
  return szBytes;
}

void PlanTunes(SampleCollection& sample, int iTunes, Random& rng) {
  std::vector<std::size_t> vTuneDirs;
  for (std::size_t i = 0; i < sample.vDirs.size(); ++i) {
    if (sample.vDirs[i].szFinal != "DOCUMENTS") vTuneDirs.push_back(i);
  }
  std::map<std::size_t, int> mapNumber;  // next running number of each directory
  std::vector<PlannedTune> vTunes;
  while (static_cast<int>(vTunes.size()) < iTunes) {
    std::size_t uDir = vTuneDirs[Pick(rng, vTuneDirs.size())];
    vTunes.push_back({uDir, MakeName(rng, mapNumber[uDir]++), MakeTitle(rng)});
    if (Pick(rng, 25) == 0 && static_cast<int>(vTunes.size()) < iTunes) {
      PlannedTune twin = MakeTwin(rng, vTunes.back(), mapNumber[uDir]++);
      vTunes.push_back(twin);
    }
  }
  for (const PlannedTune& tune : vTunes) {
    std::size_t uSize = 1024 + Pick(rng, 11 * 1024 + 1);
    AddFile(sample, &sample.vDirs[tune.uDir], tune.szName, PsidFile(rng, tune.szTitle, uSize));
  }
}

// ---- Names beyond ASCII and titles naming devices -----------------------------

// Directories that the rename table does not know, so they keep their
// names, which go beyond ASCII (UTF-8, as the converter's paths are); each
// lies in the directory of the given final name ("" for the main directory).
struct ForeignDir {
  const char* szParentFinal;
  const char* szName;
};

const ForeignDir FOREIGN_DIRS[] = {
    {"", "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C"},      // Cyrillic
    {"", "\xE6\xA5\xBD\xE6\x9B\xB2\xE9\x9B\x86"},  // CJK
    {"", "M\xC3\xA9lodies"},                       // with e acute
    {"VARIOUS", "K\xC5\x91ris"},                   // with o double acute, in a directory the table renames
};

// What one tune in SPECIAL_EVERY becomes, each form once, in this order: a
// tune whose title names a device of Windows (it gets its fallback name on
// every system), or one named beyond ASCII, moved into the directory of that
// final name. An empty title makes the converter fall back on that name.
struct SpecialTune {
  const char* szFinalDir;  // nullptr: where it lies
  const char* szName;      // nullptr: its own name
  const char* szTitle;     // nullptr: its own title
};

const SpecialTune SPECIAL_TUNES[] = {
    {nullptr, nullptr, "Nul"},
    {nullptr, nullptr, "Con"},
    {nullptr, nullptr, "The Aux"},
    {nullptr, nullptr, "Com1"},
    {nullptr, nullptr, "lpt9"},
    {"M\xC3\xA9lodies", "h\xC5\x91se.dat", ""},
    {"M\xC3\xA9lodies", "\xC3\xA9.DAT", ""},
    {"\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C", "NIGHT.DAT", nullptr},
    {"\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C", "\xD0\xBD\xD0\xBE\xD1\x87\xD1\x8C.dat", ""},
    {"\xE6\xA5\xBD\xE6\x9B\xB2\xE9\x9B\x86", "\xE6\x9B\xB2.dat", ""},
    {"\xE6\xA5\xBD\xE6\x9B\xB2\xE9\x9B\x86", "RIVER.DAT", nullptr},
    {"VARIOUS/K\xC5\x91ris", "K\xC5\x90RIS.DAT", ""},
};

// Few enough that a small sample stays as it was without them.
constexpr std::size_t SPECIAL_EVERY = 100;

void PlanForeignDirectories(SampleCollection& sample) {
  for (const ForeignDir& foreign : FOREIGN_DIRS) {
    std::string szFinal = foreign.szName, szOld = foreign.szName;
    if (*foreign.szParentFinal) {
      const SampleDir* pParent = FindFinal(sample, foreign.szParentFinal);
      if (!pParent) continue;
      szFinal = pParent->szFinal + "/" + szFinal;
      szOld = pParent->szOld + "/" + szOld;
    }
    sample.vDirs.push_back({szOld, szFinal});
  }
}

void MakeSpecial(SampleCollection& sample, SampleFile& tune, const SpecialTune& special) {
  const SampleDir* pDir = special.szFinalDir ? FindFinal(sample, special.szFinalDir) : nullptr;
  if (pDir) {
    tune.szDir = pDir->szOld;
    tune.szFinalDir = pDir->szFinal;
  }
  if (special.szName) tune.szName = special.szName;
  if (special.szTitle) tune.szBytes.replace(TITLE_OFFSET, TITLE_LEN, TitleField(special.szTitle));
}

// Made after the rest, so that the other tunes are those of the same seed without them.
void PlanSpecialTunes(SampleCollection& sample) {
  PlanForeignDirectories(sample);
  std::size_t uTune = 0, uSpecial = 0;
  for (SampleFile& file : sample.vFiles) {
    bool bTune = file.szBytes.compare(0, 4, "PSID") == 0;
    if (!bTune || ++uTune % SPECIAL_EVERY != 0 || uSpecial == std::size(SPECIAL_TUNES)) continue;
    MakeSpecial(sample, file, SPECIAL_TUNES[uSpecial++]);
  }
}

// Paths are UTF-8 on every system, also where the narrow form of a path is
// the code page's.
bool MakeDirectory(const std::string& szPath) {
  std::error_code error;
  return std::filesystem::create_directory(std::filesystem::u8path(szPath), error);
}

// Never over an existing file: the plan names each file once.
bool WriteBytes(const std::string& szPath, const std::string& szBytes) {
  std::filesystem::path path = std::filesystem::u8path(szPath);
  std::error_code error;
  if (std::filesystem::exists(path, error) || error) return false;
  std::ofstream fout(path, std::ios::binary);
  fout.write(szBytes.data(), static_cast<std::streamsize>(szBytes.size()));
  fout.close();
  return !fout.fail();
}

}  // namespace

SampleCollection PlanSampleCollection(int iTunes, unsigned uSeed) {
  Random rng(uSeed);
  SampleCollection sample;
  PlanDirectories(sample, rng);
  PlanOtherFiles(sample);
  PlanTunes(sample, iTunes, rng);
  PlanSpecialTunes(sample);
  return sample;
}

bool WriteSampleCollection(const std::string& szRoot, const SampleCollection& sample) {
  if (!MakeDirectory(szRoot)) return false;
  for (const SampleDir& dir : sample.vDirs) {
    if (!MakeDirectory(szRoot + "/" + dir.szOld)) return false;
  }
  for (const SampleFile& file : sample.vFiles) {
    std::string szDir = file.szDir.empty() ? szRoot : szRoot + "/" + file.szDir;
    if (!WriteBytes(szDir + "/" + file.szName, file.szBytes)) return false;
  }
  return true;
}
