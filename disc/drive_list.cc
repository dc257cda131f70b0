// The drives libburn finds, and their discs.

#include <string>

#include "disc/burn.h"
#include "disc/disc_size.h"
#include "disc/libburn.h"
#include "platform/output.h"

namespace burnstage {
namespace {

const char* StateText(burn::burn_disc_status status) {
  switch (status) {
    case burn::BURN_DISC_BLANK:
      return "blank";
    case burn::BURN_DISC_APPENDABLE:
      return "appendable";
    case burn::BURN_DISC_FULL:
      return "full or closed";
    case burn::BURN_DISC_EMPTY:
      return "no disc";
    case burn::BURN_DISC_UNREADY:
      return "not ready";
    default:
      return "not writable";
  }
}

// The line of the drive `info`, which is grabbed while it is looked at.
Text DriveLine(burn::burn_drive_info* info) {
  char address[BURN_DRIVE_ADR_LEN] = {};
  // Emptied on failure, so that the line never shows a half-written address.
  if (burn::burn_drive_get_adr(info, address) <= 0) address[0] = '\0';
  Text line = Text(address) + "  " + info->vendor + " " + info->product;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The disc can be queried only while the drive is grabbed. When the grab fails nothing is held,
  // so this return needs no release; the 0 asks not to load the tray.
  if (burn::burn_drive_grab(info->drive, 0) != 1) return line + "  -  in use  0 free sectors";
  const burn::burn_disc_status status = burn::burn_disc_get_status(info->drive);
  int profile = 0;
  char kind[80] = {};
  burn::burn_disc_get_profile(info->drive, &profile, kind);
  const auto free_bytes = burn::burn_disc_available_space(info->drive, nullptr);
  // Free space counts only for a disc that can still be written; for other states the line says 0,
  // whatever the library reported.
  const bool writable = status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE;
  const auto free_sectors =
      writable ? static_cast<unsigned long long>(free_bytes) / kSectorBytes : 0ULL;
  // Comes after the last query and before the line is built, so that the drive is free again for
  // others; the 0 leaves the disc in.
  burn::burn_drive_release(info->drive, 0);
  return line + "  " + (kind[0] != '\0' ? Text(kind) : Text("-")) + "  " + StateText(status) +
         "  " + std::to_string(free_sectors) + " free sectors";
}

}  // namespace

void ListDrives() {
  const BurnLibrary library("--drives");
  burn::burn_drive_info* infos = nullptr;
  unsigned int count = 0;
  // The scan answers 0 until it has finished, so it is called again until then. A failure is not 0
  // either and ends the loop; with `count` still 0 it reads as no drives.
  while (burn::burn_drive_scan(&infos, &count) == 0) {
  }
  // Frees the list on every way out, also when writing throws. Declared after `library`, it is
  // destroyed first, while the library object still exists.
  struct Infos {
    burn::burn_drive_info* infos;
    ~Infos() {
      if (infos != nullptr) burn::burn_drive_info_free(infos);
    }
  } held{infos};
  if (count == 0) {
    WriteOutput("No drives found\n");
    return;
  }
  for (unsigned int i = 0; i < count; ++i) WriteOutput(DriveLine(&infos[i]) + "\n");
}

}  // namespace burnstage
