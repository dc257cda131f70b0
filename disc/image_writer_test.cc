#include "disc/image_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A staged file that cannot be opened when the image is written ends the
// write naming it and the system's reason, rather than an image with zeros
// in its place, and leaves nothing in the image's folder.
TEST(ImageWriterTest, FileThatCannotBeOpenedEndsTheWriteNamingIt) {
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
    EXPECT_EQ(error.text(),
              "Image could not be made: " + staging + "/a.txt: No such file or directory");
  }
  EXPECT_TRUE(ListTree(temp / "out").empty());
}

// A staged file changed after the tree was built from it, before its bytes
// are read: shorter, longer, or of the same size with a later time; sparse
// or not. The write ends naming it.
TEST(ImageWriterTest, FileChangedSinceTheTreeEndsTheWriteNamingIt) {
  const std::string data(size_t{3} << 20, 'x');
  const struct {
    const char* what;
    bool sparse;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"shrinks", false, [](const std::string& path) { fs::resize_file(path, 1000); }},
      {"shrinks, sparse", true, [](const std::string& path) { fs::resize_file(path, 1000); }},
      {"grows", false,
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
      {"grows, sparse", true,
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
      {"rewritten", false,
       [&data](const std::string& path) { WriteFile(path, std::string(data.size(), 'y')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder temp;
    const std::string staging = temp / "staging";
    const std::string path = staging + "/b/file.bin";
    WriteFile(staging + "/a.txt", "abc");
    if (c.sparse) {
      fs::create_directories(staging + "/b");
      std::ofstream(path) << "start";
      fs::resize_file(path, data.size());
    } else {
      WriteFile(path, data);
    }
    // Written a day ago, so that a write now is seen by its time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
    fs::create_directory(temp / "out");
    const IsoLibrary library;
    const ImageHandle image = BuildImageTree(staging, "TEST");
    c.change(path);
    ImageWriter writer(image.get(), false);
    try {
      writer.WriteTo(temp / "out/out.iso");
      ADD_FAILURE() << "written although it changed";
    } catch (const TextError& error) {
      EXPECT_EQ(error.text(),
                "Image could not be made: the following file changed while the image was "
                "written: " +
                    path);
    }
    EXPECT_TRUE(ListTree(temp / "out").empty());
  }
}

}  // namespace
}  // namespace burnstage
