// Discs burnt by libburn, in this process, from the image libisofs makes.

#include <csignal>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "disc/burn.h"
#include "disc/burn_drive.h"
#include "disc/disc_account.h"
#include "disc/image_read_back.h"
#include "disc/image_tree.h"
#include "disc/image_writer.h"
#include "disc/libburn.h"
#include "disc/libisofs.h"
#include "disc/progress_line.h"
#include "platform/output.h"

namespace burnstage {
namespace {

uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

std::atomic<bool> cancelled{false};

// Cancels the drive's work, as libburn's own abort does, and lets the burn's
// loop go on to see it end.
int CancelBurn(void* /*handle*/, int signal_number, int /*flag*/) {
  cancelled.store(true);
  burn::burn_abort(-1, nullptr, nullptr);
  // A fault of the process itself would come again: libburn ends it then.
  const bool fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                     signal_number == SIGFPE || signal_number == SIGILL || signal_number == SIGABRT;
  return fault ? 0 : -2;
}

// libburn's own handling of the signals while the drive writes, through its
// wrapping handler: a termination signal (SIGHUP, SIGINT, SIGTERM) cancels
// the write, which then ends; SIGPIPE is ignored meanwhile. libburn sets
// nearly every signal's handler, so all of them are as before when the
// object goes: those of the staging's pending removal, SIGXFSZ ignored.
class BurnSignalHandling {
 public:
  BurnSignalHandling() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      saved_[signal_number] = sigaction(signal_number, nullptr, &old_[signal_number]) == 0;
    }
    cancelled.store(false);
    static char handle[] = "burnstage";
    burn::burn_set_signal_handling(handle, CancelBurn, 0x100);
  }
  BurnSignalHandling(const BurnSignalHandling&) = delete;
  BurnSignalHandling& operator=(const BurnSignalHandling&) = delete;
  ~BurnSignalHandling() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (saved_[signal_number]) sigaction(signal_number, &old_[signal_number], nullptr);
    }
  }

  // True when a signal cancelled the write.
  static bool Cancelled() { return cancelled.load(); }

 private:
  struct sigaction old_[NSIG] = {};
  bool saved_[NSIG] = {};
};

// An image read by the library's reader from the disc in a drive.
int ReadDiscBlock(IsoDataSource* source, uint32_t lba, uint8_t* buffer) {
  auto* drive = static_cast<burn::burn_drive*>(source->data);
  off_t count = 0;
  const int read = burn::burn_read_data(
      drive, static_cast<off_t>(lba) * static_cast<off_t>(kSectorBytes),
      reinterpret_cast<char*>(buffer), static_cast<off_t>(kSectorBytes), &count, 2);
  return read > 0 && count == static_cast<off_t>(kSectorBytes) ? 1 : ISO_DATA_SOURCE_FAILURE;
}

// The image as an image writer streams it, read from its start as far as
// a reader asks, and kept: the tree that a read-back reads comes before
// the files' data.
struct StreamedImage {
  ImageWriter* writer;
  uint64_t sectors;
  std::vector<std::array<uint8_t, kSectorBytes>> read;
};

int ReadStreamBlock(IsoDataSource* source, uint32_t lba, uint8_t* buffer) {
  auto* image = static_cast<StreamedImage*>(source->data);
  if (lba >= image->sectors) return ISO_DATA_SOURCE_FAILURE;
  while (image->read.size() <= lba) {
    std::array<uint8_t, kSectorBytes> sector;
    burn_source* stream = image->writer->source();
    if (stream->read_xt(stream, sector.data(), static_cast<int>(kSectorBytes)) !=
        static_cast<int>(kSectorBytes)) {
      return ISO_DATA_SOURCE_FAILURE;
    }
    image->read.push_back(sector);
  }
  std::copy(image->read[lba].begin(), image->read[lba].end(), buffer);
  return 1;
}

// The image stream of `writer` as libburn reads it, a sector a call: from
// a piece of up to ImageWriter::kMostRead bytes that the writer's ring
// buffer gives at once, so that the reader and the library's writer thread
// meet once a piece rather than once a sector. The writer's ring buffer
// stays the only buffer between them.
struct Pieces {
  ImageWriter* writer;
  uint64_t left;  // the bytes of the image not yet taken from the writer
  std::vector<unsigned char> piece;
  size_t at = 0;  // the bytes of `piece` given to libburn
};

int ReadPiece(burn::burn_source* source, unsigned char* buffer, int size) {
  auto* pieces = static_cast<Pieces*>(source->data);
  int given = 0;
  try {
    while (given < size) {
      if (pieces->at == pieces->piece.size()) {
        if (pieces->left == 0) break;
        const auto next =
            static_cast<size_t>(std::min<uint64_t>(ImageWriter::kMostRead, pieces->left));
        pieces->piece.resize(next);
        pieces->writer->Read(pieces->piece.data(), next);
        pieces->left -= next;
        pieces->at = 0;
      }
      const size_t count =
          std::min(pieces->piece.size() - pieces->at, static_cast<size_t>(size - given));
      std::copy_n(pieces->piece.data() + pieces->at, count, buffer + given);
      pieces->at += count;
      given += static_cast<int>(count);
    }
  } catch (...) {
    return -1;  // the fault stays queued in libisofs for IsoLibrary::RaiseQueuedFault
  }
  return given;
}

off_t PiecesSize(burn::burn_source* source) {
  const auto* pieces = static_cast<const Pieces*>(source->data);
  return static_cast<off_t>(pieces->writer->size());
}

int KeepSize(burn::burn_source* /*source*/, off_t /*size*/) { return 1; }

int CancelPieces(burn::burn_source* source) {
  burn_source* stream = static_cast<Pieces*>(source->data)->writer->source();
  return stream->cancel(stream);
}

void FreePieces(burn::burn_source* /*source*/) {}

struct BurnSourceFree {
  void operator()(burn::burn_source* source) const { burn::burn_source_free(source); }
};
using BurnSourceHandle = std::unique_ptr<burn::burn_source, BurnSourceFree>;

// The source of libburn's track that reads `pieces`, which outlives it.
BurnSourceHandle NewPiecesSource(Pieces* pieces) {
  auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
  if (source == nullptr) throw std::bad_alloc();
  source->refcount = 1;
  source->version = 1;
  source->read_xt = ReadPiece;
  source->get_size = PiecesSize;
  source->set_size = KeepSize;
  source->cancel = CancelPieces;
  source->free_data = FreePieces;
  source->data = pieces;
  return BurnSourceHandle(source);
}

// Writes the account of what the Joliet tree of the image in `source`
// changes of the staging folder `staging_root`.
void WriteAccountOf(const Text& staging_root, IsoDataSource* source, const Text& failure) {
  const DiscEntry staged = ReadBackImage(source, false, failure);
  WriteDiscAccount(staging_root, staged, ReadBackImage(source, true, failure));
}

}  // namespace

bool DiscsCanBeBurnt() { return true; }

DiscBurner::DiscBurner(const BurnOptions& options)
    : drive_(std::make_unique<Drive>(options, false)) {}

DiscBurner::~DiscBurner() = default;

void DiscBurner::Burn(const Text& staging_root, const ImageOptions& options) {
  const Text& name = drive_->options.drive;
  burn::burn_drive* const d = drive_->drive();
  const IsoLibrary library;
  const ImageHandle image = BuildImageTree(staging_root, options.volume_name);
  uint64_t sectors = 0;
  uint64_t disc_sectors = 0;
  {
    ImageWriter writer(image.get(), false, true);
    sectors = SectorsOf(writer.size());
    const BurnWriteOptsHandle opts(burn::burn_write_opts_new(d));
    if (!opts) throw TextError("Disc cannot be written by this drive: " + name);
    burn::burn_write_opts_set_multi(opts.get(), 0);
    burn::burn_write_opts_set_simulate(opts.get(), drive_->options.dummy ? 1 : 0);
    burn::burn_write_opts_set_underrun_proof(opts.get(), 1);
    burn::burn_write_opts_set_stdio_fsync(opts.get(), 1);  // once, at the end
    disc_sectors =
        static_cast<uint64_t>(burn::burn_disc_available_space(d, opts.get())) / kSectorBytes;
    if (sectors > disc_sectors) {
      throw TextError("Image does not fit on the disc: " + std::to_string(sectors) +
                      " sectors, the disc holds " + std::to_string(disc_sectors));
    }
    burn::burn_drive_set_speed(d, 0, drive_->options.speed * drive_->BaseSpeed());
    // The disc's one session of one data track, read from the image's
    // stream in pieces: its ring buffer is the only buffer.
    Pieces pieces{&writer, writer.size(), {}};
    const BurnSourceHandle stream = NewPiecesSource(&pieces);
    const BurnDiscHandle disc(burn::burn_disc_create());
    const BurnSessionHandle session(burn::burn_session_create());
    const BurnTrackHandle track(burn::burn_track_create());
    if (!disc || !session || !track) throw std::bad_alloc();
    burn::burn_disc_add_session(disc.get(), session.get(), BURN_POS_END);
    burn::burn_track_define_data(track.get(), 0, 0, 1, BURN_MODE1);
    if (burn::burn_track_set_source(track.get(), stream.get()) != burn::BURN_SOURCE_OK) {
      throw TextError("Disc could not be written: " + name + ": " +
                      BurnLibrary::TakeMessage("the image cannot be streamed"));
    }
    burn::burn_session_add_track(session.get(), track.get(), BURN_POS_END);
    char reasons[BURN_REASONS_LEN] = {};
    if (burn::burn_write_opts_auto_write_type(opts.get(), disc.get(), reasons, 0) ==
        burn::BURN_WRITE_NONE) {
      throw TextError("Disc cannot be written by this drive: " + name);
    }
    BurnLibrary::TakeMessage("");
    {
      const BurnSignalHandling signals;
      drive_->created.written = !drive_->options.dummy;
      burn::burn_disc_write(opts.get(), disc.get());
      ProgressLine progress;
      const uint64_t total = sectors * kSectorBytes;
      burn::burn_progress state = {};
      for (burn::burn_drive_status status = burn::burn_drive_get_status(d, &state);
           status != burn::BURN_DRIVE_IDLE; status = burn::burn_drive_get_status(d, &state)) {
        const bool closing = status == burn::BURN_DRIVE_CLOSING_TRACK ||
                             status == burn::BURN_DRIVE_CLOSING_SESSION ||
                             status == burn::BURN_DRIVE_WRITING_LEADOUT;
        if (progress.Due()) {
          if (closing) {
            progress.Draw(ClosingDiscText());
          } else if (state.sector > 0 && total > 0) {
            const uint64_t done =
                std::min(static_cast<uint64_t>(state.sector) * kSectorBytes, total);
            progress.Draw(ProgressText(done, total, progress.Seconds()));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (BurnSignalHandling::Cancelled()) {
        burn::burn_abort(30, nullptr, nullptr);
        BurnLibrary::Aborted();
        throw TextError("Burn cancelled: the disc in " + name + " may be unusable");
      }
    }
    if (burn::burn_drive_wrote_well(d) == 0) {
      throw TextError("Disc could not be written: " + name + ": " +
                      BurnLibrary::TakeMessage("the drive reports a failed write"));
    }
    writer.ReadWhole();
  }
  IsoLibrary::RaiseQueuedFault();
  const Text failure = "Disc could not be read back: " + name;
  if (drive_->options.dummy) {
    // Nothing is on the disc: the account of the image as it was streamed.
    ImageWriter writer(image.get(), false, true);
    StreamedImage streamed{&writer, sectors, {}};
    const DataSourceHandle source = NewDataSource(ReadStreamBlock, &streamed);
    WriteAccountOf(staging_root, source.get(), failure);
  } else {
    burn::burn_drive_re_assess(d, 0);
    const DataSourceHandle source = NewDataSource(ReadDiscBlock, d);
    WriteAccountOf(staging_root, source.get(), failure);
  }
  WriteOutput("Disc " + name + ": " + SizeOnDiscText(sectors, disc_sectors) + "\n");
  if (options.verify && !drive_->options.dummy) {
    drive_->Regrab();
    drive_->Verify(staging_root);
  }
}

void CheckDisc(const Text& drive, const Text& staging_root) {
  BurnOptions options;
  options.drive = drive;
  const DiscBurner::Drive held(options, true);
  const IsoLibrary library;
  held.Verify(staging_root);
}

}  // namespace burnstage
