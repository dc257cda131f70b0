#include "disc/image_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "disc/disc_size.h"
#include "disc/image_file.h"
#include "disc/progress_line.h"
#include "disc/staged_stream.h"

namespace burnstage {
namespace {

// The room between the library's writer thread and the file.
constexpr size_t kFifoBytes = 4 << 20;
static_assert(ImageWriter::kMostRead <= kFifoBytes / 2, "Read waits for half the fifo at most");

}  // namespace

ImageWriter::ImageWriter(IsoImage* image, bool size_only, bool checksums) {
  // A fault left by a writer cancelled before is not this one's.
  ForgetStagedFileFault();
  IsoWriteOpts* raw = nullptr;
  // Rock Ridge with the modes, owners and times as they are, level 3.
  int code = iso_write_opts_new(&raw, 1);
  if (code < 0) IsoLibrary::Fail(code);
  const WriteOptsHandle opts(raw);
  iso_write_opts_set_iso_level(raw, 3);
  iso_write_opts_set_rockridge(raw, 1);
  iso_write_opts_set_joliet(raw, 1);
  // The times of the files also in the records that Joliet and ISO 9660
  // readers show, instead of the time of writing.
  iso_write_opts_set_dir_rec_mtime(raw, 1 | 2 | 4);
  // Joliet names as Windows shows them, without the version ";1" and
  // without a dot added to a name that has none, as xorriso writes them.
  iso_write_opts_set_omit_version_numbers(raw, 2);
  iso_write_opts_set_no_force_dots(raw, 2);
  iso_write_opts_set_output_charset(raw, "UTF-8");
  // As xorriso writes it by default: folders deeper than ISO 9660's eight
  // levels and paths longer than its 255 bytes kept where they are rather
  // than moved, times in GMT, Rock Ridge 1.10, dots kept in the ISO 9660
  // names of folders; so that the image is the one xorriso makes.
  iso_write_opts_set_allow_deep_paths(raw, 1);
  iso_write_opts_set_allow_longer_paths(raw, 1);
  iso_write_opts_set_always_gmt(raw, 1);
  iso_write_opts_set_rrip_version_1_10(raw, 1);
  iso_write_opts_set_allow_dir_id_ext(raw, 1);
  // The primary label in ISO 9660's d-characters, as the standard asks:
  // small letters made capitals, each other character '_' (one for each),
  // while the Joliet label keeps the volume name as given.
  iso_write_opts_set_relaxed_vol_atts(raw, 0);
  if (checksums) {
    // Both, the session's and the files': the files' alone give a short
    // stream.
    iso_write_opts_set_aaip(raw, 1);
    iso_write_opts_set_record_md5(raw, 1, 1);
  }
  iso_write_opts_set_will_cancel(raw, size_only ? 1 : 0);
  iso_write_opts_set_fifo_size(raw, kFifoBytes / kSectorBytes);
  code = iso_image_create_burn_source(image, raw, &source_);
  if (code < 0) IsoLibrary::Fail(code);
}

ImageWriter::~ImageWriter() {
  if (!ended_) source_->cancel(source_);
  source_->free_data(source_);
  std::free(source_);
}

uint64_t ImageWriter::size() const { return static_cast<uint64_t>(source_->get_size(source_)); }

void ImageWriter::WriteTo(const Text& path) {
  const uint64_t total = size();
  ImageFile output(path);
  constexpr size_t kChunk = kFifoBytes / 4;
  std::vector<unsigned char> buffer(kChunk);
  {
    ProgressLine progress;
    for (uint64_t done = 0; done < total;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, total - done));
      Read(buffer.data(), chunk);
      output.Write(buffer.data(), chunk);
      done += chunk;
      if (progress.Due()) progress.Draw(ProgressText(done, total, progress.Seconds()));
    }
  }
  ended_ = true;
  RaiseStagedFileFault();
  IsoLibrary::RaiseQueuedFault();
  output.Complete();
}

void ImageWriter::Read(unsigned char* buffer, size_t size) {
  // Waits, looking every millisecond, until the fifo holds them all or the
  // writer has ended: a reader that waited inside the library would be
  // woken for every sector the writer adds, at the cost of two context
  // switches each.
  for (;;) {
    size_t capacity = 0;
    size_t free_bytes = 0;
    const int state = iso_ring_buffer_get_status(source_, &capacity, &free_bytes);
    if (state != 1 || capacity - free_bytes >= size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int got = source_->read_xt(source_, buffer, static_cast<int>(size));
  if (got != static_cast<int>(size)) {
    RaiseStagedFileFault();
    IsoLibrary::Fail(ISO_WRITE_ERROR);
  }
}

}  // namespace burnstage
