#ifndef BURNSTAGE_STAGING_DISC_LIMITS_H_
#define BURNSTAGE_STAGING_DISC_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "disc/disc_names.h"

namespace burnstage {

// Writes "\nIn the folder <source>\n\tthe following file is 4 GiB or
// larger, which only discs of ISO 9660 level 3 hold: <name>\n" when the
// file `name` of the folder `source` (empty for the current folder) holds
// kLargeFileSize bytes or more: `size` where given, which was read by name
// already, otherwise as GetFileSizeByName tells. A file whose size cannot
// be read writes nothing; its copy tells why, where it fails.
void WriteLargeFileNotice(const Text& source, const Text& name,
                          std::optional<uint64_t> size = std::nullopt);

// Writes the notice "\nIn the folder <folder>\n\t<what> is %d character%s
// too long(%d): <name>\n" with the excess of `length` over `limit`, an
// empty text or "s", and `length`: the frame of every notice of a name or
// path too long for the disc.
void WriteTooLongNotice(const Text& folder, const char* what, size_t length, size_t limit,
                        const Text& name);

// The limits of the disc that the staging folder becomes, measured for what
// a run stages there. The staging root is the disc's root. Every notice is
// written by WriteNotice in the frame "\nIn the folder <folder>\n\t...\n"
// and names the file or folder by its name alone, as the long-name notice
// does; characters are counted in UTF-16 code units by CountNameCharacters,
// so that a name that does not decode counts its bytes.
class DiscLimits {
 public:
  explicit DiscLimits(Text staging_root);

  // Returns the length of the path on the disc of `path`, the staging root
  // or a path below it: one unit for each separator, the leading one
  // included, and the characters of each element, an element longer than
  // MaxNameLength counting MaxNameLength, as the disc cuts such names. Runs
  // of separators and separators at the end count as one and none; the
  // staging root measures 0. "<root>\Projects\src" measures 13.
  size_t PathLength(const Text& path) const;

  // Writes the notices for the file `name` of the folder `source`, copied
  // into the folder whose path on the disc is `folder_path_length` long (as
  // PathLength measures it): "the path on the disc of the following file is
  // %d character%s too long(%d): %s" when its path on the disc is longer
  // than MaxDiscPathLength, then "the name of the following file holds %d
  // character%s that a CD cannot show: %s" when it holds characters outside
  // the Basic Multilingual Plane (Joliet's UCS-2 has none of them), "the
  // name of the following file holds %d character%s that a CD does not
  // allow: %s" for the characters IsNotAllowedOnDisc tells (counted as the
  // UTF-16 units, or bytes, of DecodeUtf8Replacing), "the name of the
  // following file is not Unicode text: %s" when it is not UTF-8, and "the
  // name of the following file is one that Windows cannot open from a disc:
  // %s" when WindowsCannotOpenFromDisc tells so. "In the folder" names
  // `source`. A name that fits writes nothing.
  void WriteFileNotices(const Text& source, size_t folder_path_length, const Text& name) const;

  // Writes the notices for the folder `folder`, which the run has just
  // created: "the name of the following folder is %d character%s too
  // long(%d): %s" when its name is longer than MaxNameLength, "the path on
  // the disc of the following folder is %d character%s too long(%d): %s"
  // when its path on the disc is longer than MaxDiscPathLength, and "the
  // name of the following folder holds %d character%s that a CD cannot
  // show: %s", "the name of the following folder holds %d character%s that
  // a CD does not allow: %s", "the name of the following folder is not
  // Unicode text: %s" and "the name of the following folder is one that
  // Windows cannot open from a disc: %s", as for a file, in that order. "In the folder" names the
  // folder that holds it. A folder that is not below the staging root (the root itself, or one of
  // its ancestors) is no part of the disc and writes nothing.
  void WriteFolderNotices(const Text& folder) const;

  // The staging root, the disc's root.
  const Text& staging_root() const { return staging_root_; }

 private:
  // The part of `path` below the staging root; `path` is the root or below it.
  Text PartBelowRoot(const Text& path) const;

  Text staging_root_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DISC_LIMITS_H_
