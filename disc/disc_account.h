#ifndef BURNSTAGE_DISC_DISC_ACCOUNT_H_
#define BURNSTAGE_DISC_DISC_ACCOUNT_H_

#include <cstdint>
#include <vector>

#include "common/text.h"

namespace burnstage {

// One file or folder of a tree of an image as read back from it.
struct DiscEntry {
  Text name;
  bool folder = false;
  // The first sector of a file's data: the one thing the trees of an image
  // share, so the same in each tree for the same file. None (-1) for a
  // folder and for an empty file, whose sector the image may share among
  // all of them.
  int64_t extent = -1;
  std::vector<DiscEntry> children;  // a folder's entries, in any order
};

// Writes by WriteNotice, for every file and folder of `staged` (the
// image's tree of the names as staged, the staging folder `staging_root`
// being its root) that the image's Joliet tree `joliet` names otherwise or
// leaves out, a notice in the frame "\nIn the folder <folder>\n\t...\n",
// where <folder> is the folder in the staging folder that holds it: "the
// disc names the following file <Joliet name>: <name>" (or "folder"), or
// "the disc leaves out the following file: <name>" (or "folder"; what it
// holds then draws no notice of its own). Notices come folder by folder,
// depth first, each folder's entries in byte order of their names.
//
// An entry's Joliet counterpart is found by what the two trees share: a
// file by its first sector, a folder by the sector of any file below it.
// Of the entries neither tells (empty files, folders with no file of
// content below them), one under the same name in Joliet is its
// counterpart, else one whose DiscComparedName is the same (the name the
// disc made of it, unless another took it); those left are paired in the
// byte order of their names, so that only there the pairing can err.
void WriteDiscAccount(const Text& staging_root, const DiscEntry& staged, const DiscEntry& joliet);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_DISC_ACCOUNT_H_
