#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/archive/zip_extractor.h"

struct archive_entry;

namespace orva {

// Judges a zip archive's entries by their headers, in the archive's order, before any is written.
// Refused: no name, an absolute path, a path that climbs with "..", hard links, devices, FIFOs
// and sockets, and links that lead out of the folder. A link is judged by its text from the folder
// that holds it, and its text may not pass through a link: links let through earlier would
// otherwise move what the text climbs from (with "s" -> ".", "s/s/s/s/../../../../x" climbs four
// folders above "s" while its text never leaves the top). That holds whichever comes first, so a
// link is refused too where the text of an earlier link passes.
class ZipEntryCheck {
 public:
  // None when `entry` may be written; a link let through is remembered for the entries after it.
  std::optional<ZipExtractor::Refusal> refusalOf(archive_entry* entry);

 private:
  std::optional<ZipExtractor::Refusal> linkRefusal(const std::string& path, const char* target);

  std::set<std::string> links_;          // the paths of the links let through
  std::set<std::string> passedThrough_;  // every folder path their texts pass through
};

}  // namespace orva
