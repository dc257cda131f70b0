/*
 * Turns an image back into a DiscEntry tree by importing it with libisofs. The overload for a path
 * opens the file as a data source and passes it to the other, which chooses between Rock Ridge and
 * Joliet names before the import. AddEntries then walks the imported nodes recursively.
 */
#include "disc/image_read_back.h"

#include <cstdlib>
#include <utility>

#include "common/errors.h"
#include "disc/libisofs.h"

namespace burnstage {
namespace {

// Adds the entries of `dir` to `entry`, folders below it too.
void AddEntries(IsoDir* dir, DiscEntry* entry) {
  IsoDirIter* raw = nullptr;
  if (iso_dir_get_children(dir, &raw) != 1) return;
  const DirIterHandle iter(raw);
  IsoNode* node = nullptr;
  while (iso_dir_iter_next(raw, &node) == 1) {
    DiscEntry child;
    child.name = iso_node_get_name(node);
    if (ISO_NODE_IS_DIR(node)) {
      child.folder = true;
      AddEntries(reinterpret_cast<IsoDir*>(node), &child);
    } else if (ISO_NODE_IS_FILE(node)) {
      IsoFile* file = reinterpret_cast<IsoFile*>(node);
      int count = 0;
      struct iso_file_section* sections = nullptr;
      // An empty file is not asked for its sections and keeps the default extent. A large file may
      // have several sections; the first one's block is where its data starts.
      if (iso_file_get_size(file) > 0 &&
          iso_file_get_old_image_sections(file, &count, &sections, 0) == 1 && count > 0) {
        child.extent = sections[0].block;
      }
      std::free(sections);
    }
    entry->children.push_back(std::move(child));
  }
}

}  // namespace

DiscEntry ReadBackImage(const Text& path, bool joliet) {
  IsoDataSource* raw_source = nullptr;
  if (iso_data_source_new_from_file(path.c_str(), &raw_source) < 0) {
    throw TextError("Image could not be read back: " + path);
  }
  const DataSourceHandle source(raw_source);
  return ReadBackImage(raw_source, joliet, "Image could not be read back: " + path);
}

DiscEntry ReadBackImage(IsoDataSource* raw_source, bool joliet, const Text& failure) {
  const auto fail = [&failure]() { throw TextError(failure); };
  IsoReadOpts* raw_opts = nullptr;
  if (iso_read_opts_new(&raw_opts, 0) < 0) fail();
  const ReadOptsHandle opts(raw_opts);
  // ImageWriter writes the names in UTF-8; without this the library would take them in the
  // locale's character set.
  iso_read_opts_set_input_charset(raw_opts, "UTF-8");
  if (joliet) {
    // libisofs favours Rock Ridge where an image has both, so it is switched off too.
    iso_read_opts_set_no_rockridge(raw_opts, 1);
    iso_read_opts_set_preferjoliet(raw_opts, 1);
  } else {
    iso_read_opts_set_no_joliet(raw_opts, 1);
  }
  IsoImage* raw_image = nullptr;
  if (iso_image_new("", &raw_image) < 0) fail();
  const ImageHandle image(raw_image);
  if (iso_image_import(raw_image, raw_source, raw_opts, nullptr) < 0) fail();
  DiscEntry root;
  root.folder = true;
  AddEntries(iso_image_get_root(raw_image), &root);
  return root;
}

}  // namespace burnstage
