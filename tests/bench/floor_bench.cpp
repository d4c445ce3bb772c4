// The floor that the converter's file pass is measured against, run by hand:
//   floor_bench DIR
// Walks the tree below DIR, reads the header of every regular file whose name
// ends in .DAT or .dat and renames it, without replacing anything, to its
// title with ".sid". Nothing else: no letter-case rule, no log, no console.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsTune(const char* szName) {
  std::size_t uLen = std::strlen(szName);
  return uLen > 4 && (std::strcmp(szName + uLen - 4, ".DAT") == 0 || std::strcmp(szName + uLen - 4, ".dat") == 0);
}

void MoveTune(int iDir, const char* szName) {
  int iFile = openat(iDir, szName, O_RDONLY | O_CLOEXEC);
  if (iFile < 0) return;
  char acHeader[54] = {};
  ssize_t n = read(iFile, acHeader, sizeof acHeader);
  close(iFile);
  if (n < 54 || std::memcmp(acHeader, "PSID", 4) != 0) return;
  std::string szNew(acHeader + 22, strnlen(acHeader + 22, 32));
  for (char& c : szNew) {
    if (c == ' ') c = '_';
  }
  szNew += ".sid";
  renameat2(iDir, szName, iDir, szNew.c_str(), RENAME_NOREPLACE);
}

void Walk(int iDir) {
  DIR* pDir = fdopendir(dup(iDir));
  if (!pDir) return;
  std::vector<std::string> vNames;
  std::vector<unsigned char> vTypes;
  while (dirent* pEntry = readdir(pDir)) {
    if (pEntry->d_name[0] == '.') continue;
    vNames.push_back(pEntry->d_name);
    vTypes.push_back(pEntry->d_type);
  }
  closedir(pDir);
  for (std::size_t i = 0; i < vNames.size(); ++i) {
    if (vTypes[i] == DT_DIR) {
      int iSub = openat(iDir, vNames[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (iSub < 0) continue;
      Walk(iSub);
      close(iSub);
    } else if (vTypes[i] == DT_REG && IsTune(vNames[i].c_str())) {
      MoveTune(iDir, vNames[i].c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_bench DIR\n");
    return 2;
  }
  int iDir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (iDir < 0) return 1;
  Walk(iDir);
  close(iDir);
  return 0;
}
