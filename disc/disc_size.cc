/*
 * Turns the user's choice of disc into a number of sectors, checks a volume label's length and
 * words how much of a disc an image takes. A disc is looked up among the fixed names first and
 * read as a decimal number only when none matches.
 */
#include "disc/disc_size.h"

#include <string>

#include "common/errors.h"
#include "common/unicode.h"

namespace burnstage {
namespace {

struct NamedDisc {
  const char* kind;
  uint64_t sectors;
};

constexpr NamedDisc kNamedDiscs[] = {
    {"cd74", 333000}, {"cd80", kDefaultDiscSectors}, {"dvd", 2295104}, {"dvd-dl", 4171712},
    {"bd", 12219392}, {"bd-dl", 24438784},
};

// The most sectors an ISO 9660 volume counts: its size is a 32-bit number.
constexpr uint64_t kMostSectors = 4294967295u;

// The UTF-16 code units of a Joliet volume label: 32 bytes.
constexpr size_t kMostVolumeNameCharacters = 16;

// True when `kind` is `name` in any case of its ASCII letters.
bool SameKind(const Text& kind, const char* name) {
  size_t i = 0;
  for (; i < kind.size() && name[i] != '\0'; ++i) {
    const char letter =
        kind[i] >= 'A' && kind[i] <= 'Z' ? static_cast<char>(kind[i] - 'A' + 'a') : kind[i];
    if (letter != name[i]) return false;
  }
  // Both must end together, so neither "dvd" nor "dvd-dl" matches the other.
  return i == kind.size() && name[i] == '\0';
}

}  // namespace

uint64_t DiscSectors(const Text& kind) {
  for (const NamedDisc& disc : kNamedDiscs) {
    if (SameKind(kind, disc.kind)) return disc.sectors;
  }
  // Without this check an empty text would pass the digit loop and be reported as a size out of
  // range.
  if (kind.empty()) throw TextError("Disc is not known: " + kind);
  uint64_t sectors = 0;
  bool too_many = false;
  for (const char digit : kind) {
    if (digit < '0' || digit > '9') throw TextError("Disc is not known: " + kind);
    // Adding stops once the limit is passed, so the product cannot wrap in 64 bits. The loop still
    // runs on, so that a later character that is no digit gives the "not known" error.
    if (!too_many) sectors = sectors * 10 + static_cast<uint64_t>(digit - '0');
    too_many = too_many || sectors > kMostSectors;
  }
  if (too_many || sectors == 0) {
    throw TextError("Disc size must be from 1 to 4294967295 sectors: " + kind);
  }
  return sectors;
}

void CheckVolumeName(const Text& name) {
  if (CountNameCharacters(name) > kMostVolumeNameCharacters) {
    throw TextError("Volume name is longer than the 16 characters a disc's Joliet label holds: " +
                    name);
  }
}

Text SizeOnDiscText(uint64_t sectors, uint64_t disc) {
  // Adding disc - 1 rounds up: 3601 of 360000 gives 720099 / 360000, so 2%. `disc` must not be 0.
  return std::to_string(sectors) + " sectors of the " + std::to_string(disc) + " of the disc (" +
         std::to_string((sectors * 100 + disc - 1) / disc) + "%)";
}

}  // namespace burnstage
