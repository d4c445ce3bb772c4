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

std::string Slashed(std::string strName) {
  for (char& c : strName) {
    if (c == '\\') c = '/';
  }
  return strName;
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
    std::string strOld = Slashed(szSource).substr(2);                   // the plan's paths start below "./"
    std::string strNew = Slashed(szTarget);
    auto it = mapNow.find(strOld);
    if (it != mapNow.end()) {  // the next step of a rename under way
      std::size_t uDir = it->second;
      mapNow.erase(it);
      sample.vDirs[uDir].strFinal = strNew;
      mapNow[strNew] = uDir;
      continue;
    }
    std::size_t uSlash = strOld.rfind('/');
    std::string strLeaf = uSlash == std::string::npos ? strOld : strOld.substr(uSlash + 1);
    if (strLeaf.size() > 8) continue;
    std::string strParent;
    if (uSlash != std::string::npos) {
      auto parent = mapNow.find(strOld.substr(0, uSlash));
      if (parent == mapNow.end()) continue;
      strParent = sample.vDirs[parent->second].strOld + "/";
    }
    if (Pick(rng, 3) == 0) strLeaf = AsciiUpperCased(strLeaf);
    sample.vDirs.push_back({strParent + strLeaf, strNew});
    mapNow[strNew] = sample.vDirs.size() - 1;
  }
}

const SampleDir* FindFinal(const SampleCollection& sample, const std::string& strFinal) {
  for (const SampleDir& dir : sample.vDirs) {
    if (dir.strFinal == strFinal) return &dir;
  }
  return nullptr;
}

void AddFile(SampleCollection& sample, const SampleDir* pDir, const std::string& strName, const std::string& strBytes) {
  sample.vFiles.push_back({pDir ? pDir->strOld : "", pDir ? pDir->strFinal : "", strName, strBytes});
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
  std::string strText = AnyOf(rng, WORDS);
  for (std::size_t i = 1; i < uCount; ++i) strText += " " + AnyOf(rng, WORDS);
  return strText;
}

std::string Minutes(Random& rng) {
  unsigned uSeconds = static_cast<unsigned>(Pick(rng, 600));
  return std::to_string(uSeconds / 60) + ":" + std::to_string(uSeconds / 10 % 6) + std::to_string(uSeconds % 10);
}

// A title as composers and rippers wrote them, cut to the 32 bytes of the field.
std::string MakeTitle(Random& rng) {
  std::string strWord = AnyOf(rng, WORDS);
  std::string strTitle;
  switch (Pick(rng, 16)) {
    case 0:
    case 1:
    case 2:
    case 3: strTitle = Words(rng, 2 + Pick(rng, 2)); break;
    case 4: strTitle = "The " + Words(rng, 2); break;
    case 5: strTitle = "THE " + AsciiLowerCased(Words(rng, 2)); break;
    case 6: strTitle = Words(rng, 1 + Pick(rng, 2)) + " TIME: " + Minutes(rng); break;
    case 7:
      strTitle = Pick(rng, 2) ? AnyOf(rng, FOREIGN_WORDS) + " " + strWord : strWord + " " + AnyOf(rng, FOREIGN_WORDS);
      break;
    case 8: {
      const std::string aszForms[] = {strWord + "'s " + AnyOf(rng, WORDS), "Don't " + strWord,
                                      strWord + "'n'" + AnyOf(rng, WORDS), strWord + " 'Tis", strWord + "'"};
      strTitle = aszForms[Pick(rng, 5)];
      break;
    }
    case 9: strTitle = Pick(rng, 2) ? strWord + " & " + AnyOf(rng, WORDS) : strWord + "&" + AnyOf(rng, WORDS); break;
    case 10: {
      const std::string aszForms[] = {strWord + "+", strWord + "++", strWord + " +  ", strWord + "+2"};
      strTitle = aszForms[Pick(rng, 4)];
      break;
    }
    case 11: strTitle = strWord + (Pick(rng, 2) ? " - " : "-") + AnyOf(rng, WORDS); break;
    case 12:  // too long for a name of 27 characters
      while (strTitle.size() < 28) strTitle += AnyOf(rng, WORDS) + " ";
      break;
    case 13: break;  // no title at all
    case 14: {
      const std::string aszForms[] = {"...", "(" + strWord + ")", "\xA9 " + strWord, "--"};
      strTitle = aszForms[Pick(rng, 4)];
      break;
    }
    default: strTitle = Pick(rng, 2) ? std::to_string(1980 + Pick(rng, 20)) + " " + strWord : strWord + " 64"; break;
  }
  return strTitle.substr(0, 32);
}

struct PlannedTune {
  std::size_t uDir;
  std::string strName;
  std::string strTitle;
};

// An 8.3 name unique in its directory whatever the letter case: letters, then
// the directory's running number.
std::string MakeName(Random& rng, int iNumber) {
  std::string strDigits = std::to_string(iNumber);
  while (strDigits.size() < 3) strDigits = "0" + strDigits;
  std::size_t uLetters = strDigits.size() < 8 ? 8 - strDigits.size() : 1;
  std::string strName = AsciiUpperCased(AnyOf(rng, WORDS)).substr(0, uLetters > 5 ? 5 : uLetters) + strDigits;
  return Pick(rng, 2) ? strName + ".DAT" : AsciiLowerCased(strName) + ".dat";
}

// The old name that the converter falls back on: capitalised, before the dot.
std::string FallbackOf(const std::string& strName) {
  std::string strStem = AsciiLowerCased(strName.substr(0, strName.find('.')));
  strStem[0] = AsciiUpper(strStem[0]);
  return strStem;
}

// A second tune beside the last one whose title may give the same name.
PlannedTune MakeTwin(Random& rng, PlannedTune& first, int iNumber) {
  PlannedTune twin{first.uDir, MakeName(rng, iNumber), first.strTitle};
  switch (Pick(rng, 4)) {
    case 0: break;                                                           // the same title
    case 1: twin.strTitle = ("The " + first.strTitle).substr(0, 32); break;  // article
    case 2: twin.strTitle = AsciiUpperCased(first.strTitle); break;          // differs in letter case only
    default:                                                                 // a title naming the other's old name
      first.strTitle.clear();
      twin.strTitle = FallbackOf(first.strName);
      break;
  }
  return twin;
}

std::string TitleField(const std::string& strText) {
  std::string strField = strText.substr(0, TITLE_LEN);
  strField.resize(TITLE_LEN, '\0');
  return strField;
}

// A version 2 PSID header of 124 bytes, then the tune's data up to the size.
std::string PsidFile(Random& rng, const std::string& strTitle, std::size_t uSize) {
  std::string strBytes = "PSID";
  strBytes += std::string("\x00\x02\x00\x7c\x00\x00\x10\x00\x10\x03\x00\x01\x00\x01\x00\x00\x00\x00", TITLE_OFFSET - 4);
  strBytes += TitleField(strTitle);
  strBytes += TitleField(AnyOf(rng, AUTHORS));
  strBytes += TitleField(std::to_string(1982 + Pick(rng, 15)) + " Quixmoor");
  strBytes += std::string(6, '\0');
  strBytes += std::string("\x00\x10", 2);  // load address of the data
  while (strBytes.size() < uSize) {
    unsigned uBits = static_cast<unsigned>(rng());
    for (int i = 0; i < 4 && strBytes.size() < uSize; ++i, uBits >>= 8) strBytes += static_cast<char>(uBits & 0xff);
  }
  return strBytes;
}

void PlanTunes(SampleCollection& sample, int iTunes, Random& rng) {
  std::vector<std::size_t> vTuneDirs;
  for (std::size_t i = 0; i < sample.vDirs.size(); ++i) {
    if (sample.vDirs[i].strFinal != "DOCUMENTS") vTuneDirs.push_back(i);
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
    AddFile(sample, &sample.vDirs[tune.uDir], tune.strName, PsidFile(rng, tune.strTitle, uSize));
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
    std::string strFinal = foreign.szName, strOld = foreign.szName;
    if (*foreign.szParentFinal) {
      const SampleDir* pParent = FindFinal(sample, foreign.szParentFinal);
      if (!pParent) continue;
      strFinal = pParent->strFinal + "/" + strFinal;
      strOld = pParent->strOld + "/" + strOld;
    }
    sample.vDirs.push_back({strOld, strFinal});
  }
}

void MakeSpecial(SampleCollection& sample, SampleFile& tune, const SpecialTune& special) {
  const SampleDir* pDir = special.szFinalDir ? FindFinal(sample, special.szFinalDir) : nullptr;
  if (pDir) {
    tune.strDir = pDir->strOld;
    tune.strFinalDir = pDir->strFinal;
  }
  if (special.szName) tune.strName = special.szName;
  if (special.szTitle) tune.strBytes.replace(TITLE_OFFSET, TITLE_LEN, TitleField(special.szTitle));
}

// Made after the rest, so that the other tunes are those of the same seed without them.
void PlanSpecialTunes(SampleCollection& sample) {
  PlanForeignDirectories(sample);
  std::size_t uTune = 0, uSpecial = 0;
  for (SampleFile& file : sample.vFiles) {
    bool bTune = file.strBytes.compare(0, 4, "PSID") == 0;
    if (!bTune || ++uTune % SPECIAL_EVERY != 0 || uSpecial == std::size(SPECIAL_TUNES)) continue;
    MakeSpecial(sample, file, SPECIAL_TUNES[uSpecial++]);
  }
}

// Paths are UTF-8 on every system, also where the narrow form of a path is
// the code page's.
bool MakeDirectory(const std::string& strPath) {
  std::error_code error;
  return std::filesystem::create_directory(std::filesystem::u8path(strPath), error);
}

// Never over an existing file: the plan names each file once.
bool WriteBytes(const std::string& strPath, const std::string& strBytes) {
  std::filesystem::path path = std::filesystem::u8path(strPath);
  std::error_code error;
  if (std::filesystem::exists(path, error) || error) return false;
  std::ofstream fout(path, std::ios::binary);
  fout.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
  fout.close();
  return !fout.fail();
}

// A title field, ISO 8859-1 up to its first NUL, as UTF-8; control characters left out.
std::string Utf8Title(const std::string& strField) {
  std::string strTitle;
  for (char c : strField.substr(0, strField.find('\0'))) {
    unsigned char uc = static_cast<unsigned char>(c);
    if (uc < 0x20 || uc == 0x7F) continue;
    if (uc < 0x80) {
      strTitle += c;
    } else {
      strTitle += static_cast<char>(0xC0 | (uc >> 6));
      strTitle += static_cast<char>(0x80 | (uc & 0x3F));
    }
  }
  return strTitle;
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

std::string SamplePlaylist(const SampleCollection& sample, const std::string& strRootName) {
  std::string strList = "#EXTM3U\n";
  for (const SampleFile& file : sample.vFiles) {
    if (file.strBytes.compare(0, 4, "PSID") != 0) continue;
    strList += "#EXTINF:-1," + Utf8Title(file.strBytes.substr(TITLE_OFFSET, TITLE_LEN)) + "\n";
    strList += strRootName + "/" + (file.strDir.empty() ? "" : file.strDir + "/") + file.strName + "\n";
  }
  return strList;
}

bool WriteSampleCollection(const std::string& strRoot, const SampleCollection& sample) {
  if (!MakeDirectory(strRoot)) return false;
  for (const SampleDir& dir : sample.vDirs) {
    if (!MakeDirectory(strRoot + "/" + dir.strOld)) return false;
  }
  for (const SampleFile& file : sample.vFiles) {
    std::string strDir = file.strDir.empty() ? strRoot : strRoot + "/" + file.strDir;
    if (!WriteBytes(strDir + "/" + file.strName, file.strBytes)) return false;
  }
  return true;
}
