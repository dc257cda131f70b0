#include "disc/image_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "disc/disc_size.h"
#include "disc/image_tree.h"
#include "disc/libisofs.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// The size told without writing is the size of the image written.
TEST(ImageWriterTest, SizeAloneIsTheSizeWritten) {
  const TempFolder temp;
  const std::string staging = temp / "staging";
  WriteFile(staging + "/a.txt", "abc");
  WriteFile(staging + "/b/c.bin", std::string(300000, 'c'));
  WriteFile(staging + "/b/d/empty", "");
  const IsoLibrary library;
  const ImageHandle image = BuildImageTree(staging, "TEST");
  uint64_t size_alone = 0;
  {
    const ImageWriter measure(image.get(), true);
    size_alone = measure.size();
  }
  ImageWriter writer(image.get(), false);
  EXPECT_EQ(writer.size(), size_alone);
  writer.WriteTo(temp / "out.iso");
  EXPECT_EQ(fs::file_size(temp / "out.iso"), size_alone);
  EXPECT_EQ(size_alone % kSectorBytes, 0u);
  EXPECT_GT(size_alone, 300000u);
}

// A staged file that cannot be read when the image is written ends the
// write with the fault the library queued for it, rather than an image
// with zeros in its place, and leaves nothing in the image's folder.
TEST(ImageWriterTest, FileThatCannotBeReadEndsTheWriteWithTheLibrarysFault) {
  const TempFolder temp;
  const std::string staging = temp / "staging";
  WriteFile(staging + "/a.txt", "abc");
  fs::create_directory(temp / "out");
  const IsoLibrary library;
  const ImageHandle image = BuildImageTree(staging, "TEST");
  ASSERT_EQ(unlink((staging + "/a.txt").c_str()), 0);
  ImageWriter writer(image.get(), false);
  try {
    writer.WriteTo(temp / "out/out.iso");
    ADD_FAILURE() << "written without the file";
  } catch (const TextError& error) {
    const std::string prefix = "Image could not be made: ";
    EXPECT_EQ(error.text().rfind(prefix, 0), 0u) << error.text();
    EXPECT_GT(error.text().size(), prefix.size());
    EXPECT_NE(error.text(), prefix + iso_error_to_msg(ISO_WRITE_ERROR)) << "not the queued fault";
  }
  EXPECT_TRUE(ListTree(temp / "out").empty());
}

}  // namespace
}  // namespace burnstage
