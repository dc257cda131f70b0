#include "disc/burn_drive.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "disc/disc_size.h"
#include "disc/verify.h"
#include "platform/output.h"

namespace burnstage {
namespace {

constexpr char kStdio[] = "stdio:";

// How long a drive that does not yet know its disc is waited for.
constexpr auto kReadyWait = std::chrono::seconds(30);

bool IsStdio(const Text& drive) { return drive.compare(0, sizeof kStdio - 1, kStdio) == 0; }

// The reason of the failed open of `path` whose errno is `error`: its text,
// and for a permission error the group that owns the file, which a user
// joins to be let in.
Text OpenFailure(const Text& path, int error) {
  Text reason = std::strerror(error);
  struct stat status;
  if ((error == EACCES || error == EPERM) && stat(path.c_str(), &status) == 0) {
    group entry = {};
    group* owner = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &owner) != 0) {
      owner = nullptr;
    }
    reason += "; the group " +
              (owner != nullptr ? Text(owner->gr_name) : std::to_string(status.st_gid)) +
              " may open it";
  }
  return reason;
}

[[noreturn]] void CannotOpen(const Text& drive, const Text& reason) {
  throw TextError("Drive cannot be opened: " + drive + ": " + reason);
}

// Media that libburn reports blank whatever they hold: DVD-RAM, DVD-RW
// in restricted overwrite, DVD+RW, BD-RE, and every "stdio:" target.
bool IsOverwritable(burn::burn_drive* drive) {
  if (burn::burn_drive_get_drive_role(drive) != 1) return true;
  int profile = 0;
  char name[80] = {};
  burn::burn_disc_get_profile(drive, &profile, name);
  return profile == 0x12 || profile == 0x13 || profile == 0x1a || profile == 0x2a ||
         profile == 0x43;
}

// True when sector 16 of the disc in `drive` holds an ISO 9660 volume
// descriptor; false also where it cannot be read (a short or empty file).
bool HoldsVolume(burn::burn_drive* drive) {
  char sector[kSectorBytes] = {};
  off_t count = 0;
  // bit1: no message for a read error, bit2: no second try.
  const int read = burn::burn_read_data(drive, 16 * static_cast<off_t>(kSectorBytes), sector,
                                        static_cast<off_t>(kSectorBytes), &count, 2 | 4);
  return read > 0 && count == static_cast<off_t>(kSectorBytes) &&
         IsVolumeDescriptor(reinterpret_cast<const unsigned char*>(sector));
}

}  // namespace

bool IsVolumeDescriptor(const unsigned char* sector) {
  return std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 1;
}

DiscBurner::Drive::CreatedTarget::~CreatedTarget() {
  if (!path.empty() && !written) unlink(path.c_str());
}

DiscBurner::Drive::Grab::~Grab() {
  if (infos == nullptr || BurnLibrary::IsAborted()) return;
  burn::burn_drive_release(infos[0].drive, eject ? 1 : 0);
  burn::burn_drive_info_free(infos);
}

DiscBurner::Drive::Drive(const BurnOptions& burn_options, bool to_read)
    : options(burn_options), library(burn_options.drive) {
  const Text& name = options.drive;
  Text address = name;
  if (IsStdio(name)) {
    // libburn opens a device exclusively, but not a file: the lock keeps
    // two runs of the tool from writing one.
    const Text path = name.substr(sizeof kStdio - 1);
    lock.reset(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!lock && errno == ENOENT) {
      lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (lock) created.path = path;
    }
    if (!lock) CannotOpen(name, OpenFailure(path, errno));
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw TextError("Drive is in use: " + name);
      CannotOpen(name, std::strerror(errno));
    }
  } else {
    // The reason libburn would not tell: a device the user may not open,
    // or one that another process holds exclusively.
    const UniqueFd probe(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!probe) CannotOpen(name, OpenFailure(name, errno));
    const UniqueFd exclusive(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC));
    if (!exclusive && errno == EBUSY) throw TextError("Drive is in use: " + name);
    char converted[BURN_DRIVE_ADR_LEN] = {};
    std::vector<char> given(name.begin(), name.end());
    given.push_back('\0');
    if (burn::burn_drive_convert_fs_adr(given.data(), converted) == 1) address = converted;
  }
  address_ = address;
  const burn::burn_disc_status status = GrabReady();
  if (to_read) {
    if (status == burn::BURN_DISC_EMPTY) throw TextError("No disc in the drive: " + name);
    return;
  }
  burn::burn_drive* const d = drive();
  switch (status) {
    case burn::BURN_DISC_BLANK:
      break;
    case burn::BURN_DISC_EMPTY:
      throw TextError("No disc in the drive: " + name);
    case burn::BURN_DISC_APPENDABLE:
      throw TextError("Disc is not blank: " + name);
    case burn::BURN_DISC_FULL:
      throw TextError("Disc is full or closed: " + name);
    case burn::BURN_DISC_UNREADY:
      CannotOpen(name, "the drive does not become ready");
    default:
      throw TextError("Disc cannot be written by this drive: " + name);
  }
  if (IsOverwritable(d) && !options.overwrite && HoldsVolume(d)) {
    throw TextError("Disc is not blank: " + name);
  }
  burn::burn_multi_caps* raw_caps = nullptr;
  const int can = burn::burn_disc_get_multi_caps(d, burn::BURN_WRITE_NONE, &raw_caps, 0);
  const BurnMultiCapsHandle caps(raw_caps);
  if (can <= 0 || raw_caps == nullptr ||
      (raw_caps->might_do_sao == 0 && raw_caps->might_do_tao == 0)) {
    throw TextError("Disc cannot be written by this drive: " + name);
  }
  if (options.dummy && raw_caps->might_simulate == 0) {
    throw TextError("Drive cannot simulate a write: " + name);
  }
  grab.eject = options.eject;
}

DiscBurner::Drive::~Drive() = default;

burn::burn_disc_status DiscBurner::Drive::GrabReady() {
  const Text& name = options.drive;
  std::vector<char> adr(address_.begin(), address_.end());
  adr.push_back('\0');
  if (burn::burn_drive_scan_and_grab(&grab.infos, adr.data(), 1) != 1) {
    grab.infos = nullptr;
    const Text reason = BurnLibrary::TakeMessage("no such drive");
    if (reason.find("busy") != Text::npos) throw TextError("Drive is in use: " + name);
    CannotOpen(name, reason);
  }
  burn::burn_drive* const d = drive();
  const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
  burn::burn_disc_status status = burn::burn_disc_get_status(d);
  while (status == burn::BURN_DISC_UNREADY && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    burn::burn_drive_re_assess(d, 0);
    status = burn::burn_disc_get_status(d);
  }
  return status;
}

void DiscBurner::Drive::Regrab() {
  burn::burn_drive_release(drive(), 0);
  burn::burn_drive_info_free(grab.infos);
  grab.infos = nullptr;
  GrabReady();
}

void DiscBurner::Drive::Verify(const Text& staging_root) const {
  burn::burn_drive* const d = drive();
  const SectorReader read = [d](uint32_t lba, uint32_t count, uint8_t* buffer) {
    const auto size = static_cast<off_t>(count) * static_cast<off_t>(kSectorBytes);
    off_t got = 0;
    return burn::burn_read_data(d, static_cast<off_t>(lba) * static_cast<off_t>(kSectorBytes),
                                reinterpret_cast<char*>(buffer), size, &got, 2) > 0 &&
           got == size;
  };
  VerifyImage(read, options.drive, staging_root);
  WriteOutput("Disc " + options.drive + " holds what was written\n");
}

int DiscBurner::Drive::BaseSpeed() const {
  int profile = 0;
  char name[80] = {};
  burn::burn_disc_get_profile(drive(), &profile, name);
  if (profile >= 0x10 && profile <= 0x2b) return 1385;  // DVD
  if (profile >= 0x40 && profile <= 0x43) return 4496;  // BD
  return 177;  // CD (176.4 rounded up), and the CD that a "stdio:" file stands for
}

}  // namespace burnstage
