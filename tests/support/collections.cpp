// Tunes, collections and the release document, as the tests write and
// expect them.

#include "support/collections.h"

#include <stdexcept>
#include <vector>

#include "renaming/sid_rename.h"
#include "support/texts.h"

std::string PsidBytes(const std::string& title, const std::string& body) {
  std::string header = "PSID";
  header += std::string(TITLE_OFFSET - 4, '\x01');  // version and the fields before the title
  std::string field = title.substr(0, 32);
  field.resize(32, '\0');
  header += field;
  header += std::string(64, '\x02');  // author, released and the rest of a header
  return header + body;
}

std::string RewrittenDocument(const std::string& document) {
  std::string text;
  std::vector<std::string> lines = Lines(document);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += (i == 4 ? std::string(35, ' ') + "release 2.0" : line) + NL();
  }
  return text;
}

void Write(const std::string& root, const SampleCollection& sample) {
  if (!WriteSampleCollection(root, sample)) throw std::runtime_error("cannot write a collection at " + root);
}

std::string DocumentOf(const SampleCollection& sample) {
  for (const SampleFile& file : sample.vFiles) {
    if (file.strName == "qx_sids.txt") return Join(file.strDir, file.strName);
  }
  return "";
}
