/*
 * Checks a written image in up to two passes over one SectorReader. libisofs first imports the
 * image through ReadBlock, which gives the session's sector range and recorded MD5; VerifyImage
 * then reads that range from the reader directly and compares digests. A match ends the work. On a
 * mismatch FindDamagedFiles walks the imported tree and FileHoldsItsChecksum rereads file data
 * through libisofs streams, so the source and the image must live until that walk is over.
 */
#include "disc/verify.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "disc/disc_size.h"
#include "disc/libisofs.h"
#include "disc/progress_line.h"

namespace burnstage {
namespace {

// The sectors read at once from a session.
constexpr uint32_t kChunkSectors = 512;

// Adapts the one-block callback of libisofs to the SectorReader whose address VerifyImage hands to
// NewDataSource. Success must be 1 and failure a negative code.
int ReadBlock(IsoDataSource* source, uint32_t lba, uint8_t* buffer) {
  const auto* read = static_cast<const SectorReader*>(source->data);
  return (*read)(lba, 1, buffer) ? 1 : ISO_DATA_SOURCE_FAILURE;
}

// Frees a context left unfinished, as when a read fails midway. iso_md5_end is the call that frees
// it and it also writes a digest, which is thrown away here.
struct Md5End {
  void operator()(void* context) const {
    char ignored[16];
    iso_md5_end(&context, ignored);
  }
};
using Md5Handle = std::unique_ptr<void, Md5End>;

Md5Handle NewMd5() {
  void* context = nullptr;
  if (iso_md5_start(&context) < 0) throw std::bad_alloc();
  return Md5Handle(context);
}

// Ends the MD5 of `context`, writing it to `result`.
void EndMd5(Md5Handle* context, char result[16]) {
  // Ownership is given up first, since iso_md5_end frees the context and the handle would
  // otherwise end it a second time.
  void* raw = context->release();
  iso_md5_end(&raw, result);
}

// Closes the stream on each way out of the read loop, exceptions included. Build it only after
// iso_stream_open has succeeded; the stream itself still belongs to its file.
struct OpenStream {
  explicit OpenStream(IsoStream* opened) : stream(opened) {}
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;
  ~OpenStream() { iso_stream_close(stream); }
  IsoStream* stream;
};

// True when the data of `file` reads back whole and as its checksum says.
bool FileHoldsItsChecksum(IsoImage* image, IsoFile* file) {
  char recorded[16];
  if (iso_file_get_md5(image, file, recorded, 0) != 1) return true;  // none to hold it to
  IsoStream* stream = iso_file_get_stream(file);
  if (iso_stream_open(stream) < 0) return false;
  const OpenStream open(stream);
  Md5Handle md5 = NewMd5();
  std::vector<char> buffer(kChunkSectors * kSectorBytes);
  for (;;) {
    const int got = iso_stream_read(stream, buffer.data(), buffer.size());
    // A read error counts as damage, while 0 marks the end of the file.
    if (got < 0) return false;
    if (got == 0) break;
    iso_md5_compute(md5.get(), buffer.data(), got);
  }
  char computed[16];
  EndMd5(&md5, computed);
  return iso_md5_match(recorded, computed) != 0;
}

// Adds the path of every file below `dir` whose data differs from its
// checksum to `damaged`.
void FindDamagedFiles(IsoImage* image, IsoDir* dir, std::vector<Text>* damaged) {
  IsoDirIter* raw = nullptr;
  if (iso_dir_get_children(dir, &raw) != 1) return;
  const DirIterHandle iter(raw);
  IsoNode* node = nullptr;
  while (iso_dir_iter_next(raw, &node) == 1) {
    if (ISO_NODE_IS_DIR(node)) {
      FindDamagedFiles(image, reinterpret_cast<IsoDir*>(node), damaged);
    } else if (ISO_NODE_IS_FILE(node) &&
               !FileHoldsItsChecksum(image, reinterpret_cast<IsoFile*>(node))) {
      // The caller owns the returned path, hence the free below. Without a path the node's bare
      // name is reported.
      char* path = iso_tree_get_node_path(node);
      damaged->push_back(path != nullptr ? Text(path) : Text(iso_node_get_name(node)));
      std::free(path);
    }
  }
}

}  // namespace

void VerifyImage(const SectorReader& read, const Text& name, const Text& staging_root) {
  const Text unreadable = "Disc could not be read back: " + name;
  // Declared before the image, so destroyed after it: the streams of imported files read through
  // this source.
  const DataSourceHandle source = NewDataSource(ReadBlock, const_cast<SectorReader*>(&read));
  IsoReadOpts* raw_opts = nullptr;
  if (iso_read_opts_new(&raw_opts, 0) < 0) throw TextError(unreadable);
  const ReadOptsHandle opts(raw_opts);
  iso_read_opts_set_input_charset(raw_opts, "UTF-8");
  iso_read_opts_set_no_joliet(raw_opts, 1);
  // AAIP stays on because libisofs keeps each file's link to its checksum in those attributes.
  iso_read_opts_set_no_aaip(raw_opts, 0);
  // The checksums read, their tags held to them below rather than here.
  iso_read_opts_set_no_md5(raw_opts, 2);
  IsoImage* raw_image = nullptr;
  if (iso_image_new("", &raw_image) < 0) throw TextError(unreadable);
  const ImageHandle image(raw_image);
  if (iso_image_import(raw_image, source.get(), raw_opts, nullptr) < 0) throw TextError(unreadable);

  uint32_t start = 0;
  uint32_t end = 0;
  char recorded[16];
  if (iso_image_get_session_md5(raw_image, &start, &end, recorded, 0) != 1) {
    throw TextError("Disc holds no checksums: " + name);
  }
  Md5Handle md5 = NewMd5();
  std::vector<uint8_t> buffer(kChunkSectors * kSectorBytes);
  {
    ProgressLine progress;
    // Widened before multiplying, as 2,097,152 sectors of 2048 bytes already overflow 32 bits.
    const uint64_t total = uint64_t{end - start} * kSectorBytes;
    for (uint32_t lba = start; lba < end;) {
      if (progress.Due() && total > 0) {
        progress.Draw(
            VerifyingText(uint64_t{lba - start} * kSectorBytes, total, progress.Seconds()));
      }
      // The last chunk is cut to what is left: a session of 1000 sectors is read as 512, then 488.
      const uint32_t count = std::min(kChunkSectors, end - lba);
      if (!read(lba, count, buffer.data())) throw TextError(unreadable);
      iso_md5_compute(md5.get(), reinterpret_cast<char*>(buffer.data()),
                      static_cast<int>(count * kSectorBytes));
      lba += count;
    }
  }
  char computed[16];
  EndMd5(&md5, computed);
  if (iso_md5_match(recorded, computed) != 0) return;

  std::vector<Text> damaged;
  FindDamagedFiles(raw_image, iso_image_get_root(raw_image), &damaged);
  if (damaged.empty()) throw TextError("Disc does not hold what was written: " + name);
  std::sort(damaged.begin(), damaged.end());
  Text text;
  for (const Text& path : damaged) {
    if (!text.empty()) text += "\n";
    text += "Disc does not hold what was written: " + staging_root + path;
  }
  throw TextError(text);
}

}  // namespace burnstage
