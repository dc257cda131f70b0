#ifndef BURNSTAGE_DISC_BURN_DRIVE_H_
#define BURNSTAGE_DISC_BURN_DRIVE_H_

#include "common/text.h"
#include "disc/burn.h"
#include "disc/libburn.h"
#include "platform/unique_fd.h"

namespace burnstage {

// The drive a DiscBurner holds: the library, the lock of a "stdio:"
// target and the grabbed drive, released in that order's reverse.
struct DiscBurner::Drive {
  // Locks, grabs and checks as DiscBurner's constructor tells; with
  // `to_read`, only for reading what the disc holds: the one check is that
  // there is a disc.
  Drive(const BurnOptions& burn_options, bool to_read);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  ~Drive();

  // The drive's speed of 1x in kB/s (1000 bytes) for its disc.
  int BaseSpeed() const;

  const BurnOptions options;
  const BurnLibrary library;
  UniqueFd lock{-1};  // a "stdio:" target's, flock()ed

  // The target file this run made, removed unless a write was started.
  struct CreatedTarget {
    CreatedTarget() = default;
    CreatedTarget(const CreatedTarget&) = delete;
    CreatedTarget& operator=(const CreatedTarget&) = delete;
    ~CreatedTarget();
    Text path;
    bool written = false;
  } created;

  // The grabbed drive, released (and its disc ejected when asked) when it
  // goes, unless the library's abort did.
  struct Grab {
    Grab() = default;
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
    ~Grab();
    burn::burn_drive_info* infos = nullptr;
    bool eject = false;
  } grab;

  burn::burn_drive* drive() const { return grab.infos[0].drive; }

  // Releases the drive and grabs it again, as a new run would find it.
  void Regrab();

  // Verifies what the disc holds as VerifyImage does, writing "Disc
  // <drive> holds what was written" to standard output. Needs an
  // IsoLibrary.
  void Verify(const Text& staging_root) const;

 private:
  // Grabs the drive at its address and waits, up to a bound, while it does
  // not know its disc yet; returns the disc's status.
  burn::burn_disc_status GrabReady();

  Text address_;  // libburn's address of the drive
};

// True when `sector`, the 2048 bytes of sector 16 of a disc, is an ISO
// 9660 volume descriptor.
bool IsVolumeDescriptor(const unsigned char* sector);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_BURN_DRIVE_H_
