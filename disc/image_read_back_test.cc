/*
 * Checks reading back against real images: a staging folder becomes an image file through
 * BuildImageTree and ImageWriter, and ReadBackImage then returns its Rock Ridge and Joliet trees.
 * The tests compare names, folder flags and first sectors, and expect an error for files that hold
 * no image. An IsoLibrary must exist before an image is written or read.
 */
#include "disc/image_read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "disc/image_tree.h"
#include "disc/image_writer.h"
#include "disc/libisofs.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

// The entry named `name` in `folder`, or null.
const DiscEntry* Child(const DiscEntry& folder, const std::string& name) {
  // The pointer leads into `folder` itself, so it holds only while that tree lives and its
  // children are not changed.
  for (const DiscEntry& child : folder.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

// The names of the entries of `folder`, sorted.
std::vector<std::string> NamesIn(const DiscEntry& folder) {
  std::vector<std::string> names;
  for (const DiscEntry& child : folder.children) names.push_back(child.name);
  // Sorted so that the tests do not depend on the order in which the library lists a folder.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the image of the folder `staging` to the new file `path`.
void WriteImageOf(const std::string& staging, const std::string& path) {
  // Declared before the writer so that the tree is destroyed after it.
  const ImageHandle image = BuildImageTree(staging, "TEST");
  ImageWriter writer(image.get(), false);
  writer.WriteTo(path);
}

TEST(ReadBackImageTest, TreesOfTheNamesAsStagedAndOfJolietShareTheFilesSectors) {
  const TempFolder temp;
  const std::string staging = temp / "staging";
  // 74 characters in all, where Joliet names end at 64 by default.
  const std::string long_name = std::string(70, 'n') + ".txt";  // longer than Joliet takes
  WriteFile(staging + "/short.txt", "abc");
  // 5000 bytes spread over three sectors of 2048, of which the extent names the first.
  WriteFile(staging + "/Folder/inner.bin", std::string(5000, 'i'));
  WriteFile(staging + "/empty.txt", "");
  WriteFile(staging + "/" + long_name, "x");
  const IsoLibrary library;
  const std::string path = temp / "out.iso";
  WriteImageOf(staging, path);
  const DiscEntry staged = ReadBackImage(path, false);
  const DiscEntry joliet = ReadBackImage(path, true);

  EXPECT_TRUE(staged.folder);
  // In byte order, so the capital of "Folder" comes before the small letters.
  ASSERT_EQ(NamesIn(staged),
            (std::vector<std::string>{"Folder", "empty.txt", long_name, "short.txt"}));
  const DiscEntry& folder = *Child(staged, "Folder");
  EXPECT_TRUE(folder.folder);
  EXPECT_EQ(folder.extent, -1);
  ASSERT_EQ(NamesIn(folder), std::vector<std::string>{"inner.bin"});
  EXPECT_EQ(Child(staged, "empty.txt")->extent, -1) << "an empty file has no sector of its own";
  const int64_t short_extent = Child(staged, "short.txt")->extent;
  const int64_t inner_extent = folder.children[0].extent;
  const int64_t long_extent = Child(staged, long_name)->extent;
  // -1 stands for no sector, so anything from 0 up shows that an extent was read.
  EXPECT_GE(short_extent, 0);
  EXPECT_GE(inner_extent, 0);
  EXPECT_GE(long_extent, 0);
  // Files with different contents must not share a sector; the comparison with the Joliet tree
  // would prove little if they did.
  EXPECT_NE(short_extent, inner_extent);
  EXPECT_NE(short_extent, long_extent);
  EXPECT_FALSE(Child(staged, "short.txt")->folder);

  // Joliet: the same files at the same sectors, the long name cut.
  EXPECT_TRUE(joliet.folder);
  ASSERT_EQ(joliet.children.size(), 4u);
  ASSERT_NE(Child(joliet, "short.txt"), nullptr);
  EXPECT_EQ(Child(joliet, "short.txt")->extent, short_extent);
  ASSERT_NE(Child(joliet, "empty.txt"), nullptr);
  ASSERT_NE(Child(joliet, "Folder"), nullptr);
  EXPECT_TRUE(Child(joliet, "Folder")->folder);
  ASSERT_NE(Child(*Child(joliet, "Folder"), "inner.bin"), nullptr);
  EXPECT_EQ(Child(*Child(joliet, "Folder"), "inner.bin")->extent, inner_extent);
  EXPECT_EQ(Child(joliet, long_name), nullptr) << "Joliet kept the name of 74 characters";
  // Found by its sector, since the cut name is not known here. No other entry of the root can
  // match: short.txt starts elsewhere, and the empty file and the folder have no sector.
  const auto cut = std::find_if(joliet.children.begin(), joliet.children.end(),
                                [&](const DiscEntry& e) { return e.extent == long_extent; });
  ASSERT_NE(cut, joliet.children.end());
  EXPECT_LT(cut->name.size(), long_name.size()) << cut->name;
}

// Names that are not ASCII come back as the same UTF-8 in both trees.
TEST(ReadBackImageTest, NamesComeBackAsTheSameUtf8) {
  const TempFolder temp;
  const std::string staging = temp / "staging";
  // Already in the order NamesIn gives: bytes compare as unsigned, so C3 comes before E6. The
  // names cover characters of two and of three bytes.
  const std::vector<std::string> names = {"\xC3\xA9t\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"};
  for (const std::string& name : names) WriteFile(staging + "/" + name, name);
  const IsoLibrary library;
  WriteImageOf(staging, temp / "out.iso");
  EXPECT_EQ(NamesIn(ReadBackImage(temp / "out.iso", false)), names);
  EXPECT_EQ(NamesIn(ReadBackImage(temp / "out.iso", true)), names);
}

TEST(ReadBackImageTest, WhatIsNoImageIsNotReadBack) {
  const TempFolder temp;
  WriteFile(temp / "text.iso", "not an image\n");
  WriteFile(temp / "empty.iso", "");
  // 64 sectors reach well past sector 16, where the volume descriptors start, so this file is
  // refused for its content and not for being short.
  WriteFile(temp / "zeros.iso", std::string(size_t{64} * 2048, '\0'));
  const IsoLibrary library;
  // missing.iso is never written: it fails when the file is opened rather than at the import, yet
  // must give the same message.
  for (const char* name : {"text.iso", "empty.iso", "zeros.iso", "missing.iso"}) {
    const std::string path = temp / name;
    for (const bool joliet : {false, true}) {
      try {
        ReadBackImage(path, joliet);
        // Reached only when nothing was thrown; an exception of another type than TextError would
        // also fail the test.
        ADD_FAILURE() << "read back: " << name;
      } catch (const TextError& error) {
        EXPECT_EQ(error.text(), "Image could not be read back: " + path);
      }
    }
  }
}

}  // namespace
}  // namespace burnstage
