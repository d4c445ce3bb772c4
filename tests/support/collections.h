// Collections for the tests to run on: the bytes of a tune, a generated
// collection written to the disk in a directory named chiptree with room for
// a map beside it, and the release document as the update leaves it.
#pragma once

#include <string>

#include "support/temp_tree.h"
#include "tools/sample_collection.h"

// Bytes of a PSID header with the given title (at most 32 bytes, NUL padded)
// followed by body bytes.
std::string PsidBytes(const std::string& title, const std::string& body = "body");

// The release document as the update writes it: its lines as read from its
// bytes, every line ended with NL(), the fifth one the release 2.0 line.
std::string RewrittenDocument(const std::string& document);

void Write(const std::string& root, const SampleCollection& sample);  // throws when it cannot
// The release document's path in the collection before the conversion.
std::string DocumentOf(const SampleCollection& sample);

// The collection on the disk, in a directory named chiptree, the map beside it.
class Collection {
 public:
  explicit Collection(const SampleCollection& sample) : root_(tree_.root() + "/chiptree") { Write(root_, sample); }
  const std::string& root() const { return root_; }
  // The directory that holds the collection, where maps go.
  const std::string& beside() const { return tree_.root(); }
  std::string Map(const std::string& name = "run.map") const { return tree_.root() + "/" + name; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  TempTree tree_;
  std::string root_;
};
