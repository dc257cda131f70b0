#include "disc/image_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "disc/image_writer.h"
#include "disc/libisofs.h"
#include "disc/staged_stream.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

constexpr size_t kSector = 2048;

// The image tree of the folder `folder`, which holds files alone, made by
// adding them to the library's tree in the order of `names`, each with the
// status the tree builder gives it.
ImageHandle TreeInOrder(const std::string& folder, const std::vector<std::string>& names) {
  IsoImage* raw = nullptr;
  EXPECT_GE(iso_image_new("TEST", &raw), 0);
  ImageHandle image(raw);
  iso_image_set_volume_id(raw, "TEST");
  // As the tree builder leaves it: no volume set name.
  iso_image_set_volset_id(raw, "");
  struct stat status;
  EXPECT_EQ(stat(folder.c_str(), &status), 0);
  TakeStatus(reinterpret_cast<IsoNode*>(iso_image_get_root(raw)), status);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    StreamHandle stream = NewStagedStream(path, status);
    IsoFile* file = nullptr;
    EXPECT_GE(
        iso_image_add_new_file(raw, iso_image_get_root(raw), name.c_str(), stream.get(), &file), 0)
        << name;
    static_cast<void>(stream.release());
    TakeStatus(reinterpret_cast<IsoNode*>(file), status);
  }
  return image;
}

// The bytes of the image of `image`, the times of writing in its volume
// descriptors (from sector 16 to the terminator) set to zeros.
std::string ImageBytes(IsoImage* image, const std::string& path) {
  {
    ImageWriter writer(image, false);
    writer.WriteTo(path);
  }
  std::string bytes = ReadFile(path);
  for (size_t sector = 16; (sector + 1) * kSector <= bytes.size(); ++sector) {
    const size_t start = sector * kSector;
    if (static_cast<unsigned char>(bytes[start]) == 255) break;
    // Creation, modification, expiration and effective times.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start + 813),
              bytes.begin() + static_cast<std::ptrdiff_t>(start + 881), '\0');
  }
  return bytes;
}

// The tree builder hands the library the names in its own order; the image
// is the one of any other order, byte for byte: in the order listed, sorted
// up, and shuffled, for 2,000 files of assorted names, some of which the
// disc's names make equal and number.
TEST(ImageTreeTest, SameImageWhateverTheOrderOfTheNames) {
  const TempFolder temp;
  const std::string staging = temp / "staging";
  // A fixed seed on purpose: the same names on every run.
  std::mt19937 random(31);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::vector<std::string> names;
  const std::string parts[] = {"a", "B", "z", "_", ":", ";", ".", " ", "0", "\xC3\xA9", "~"};
  for (int i = 0; names.size() < 2000; ++i) {
    std::string name;
    const size_t length = 1 + random() % (i % 10 == 0 ? 90 : 12);
    for (size_t k = 0; k < length; ++k) name += parts[random() % std::size(parts)];
    if (name == "." || name == ".." || std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    names.push_back(name);
    WriteFile(staging + "/" + name, std::string(random() % 5000, static_cast<char>('a' + i % 26)));
  }
  std::vector<std::string> listed;
  DIR* folder = opendir(staging.c_str());
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") listed.push_back(name);
  }
  closedir(folder);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), random);

  const IsoLibrary library;
  // All trees first: reading a file when its image is written may change
  // its access time, which the trees take.
  const ImageHandle built = BuildImageTree(staging, "TEST");
  const ImageHandle in_listed = TreeInOrder(staging, listed);
  const ImageHandle in_sorted = TreeInOrder(staging, sorted);
  const ImageHandle in_shuffled = TreeInOrder(staging, shuffled);
  const std::string expected = ImageBytes(built.get(), temp / "built.iso");
  EXPECT_GT(expected.size(), 2000 * kSector);
  int i = 0;
  for (const ImageHandle* other : {&in_listed, &in_sorted, &in_shuffled}) {
    const std::string bytes = ImageBytes(other->get(), temp / ("other" + std::to_string(i++)));
    ASSERT_EQ(bytes.size(), expected.size()) << i;
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
    EXPECT_EQ(differ.first, bytes.end())
        << "order " << i << " differs at byte " << (differ.first - bytes.begin());
  }
}

}  // namespace
}  // namespace burnstage
