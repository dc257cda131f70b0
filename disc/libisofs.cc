/*
 * Starts and finishes libisofs, turns its codes and queued messages into TextErrors, and builds
 * data sources for its reader. The constructor has messages queued from SORRY up, the severity at
 * which RaiseQueuedFault then asks for one.
 */
#include "disc/libisofs.h"

#include <cstdlib>
#include <new>

#include "common/errors.h"
#include "common/text.h"

namespace burnstage {

IsoLibrary::IsoLibrary() {
  static char utf8[] = "UTF-8";
  static char sorry[] = "SORRY";
  static char never[] = "NEVER";
  static char id[] = "burnstage";
  iso_set_local_charset(utf8, 0);
  const int code = iso_init();
  if (code < 0) throw TextError(Text("Image could not be made: ") + iso_error_to_msg(code));
  iso_set_msgs_severities(sorry, never, id);
  iso_set_abort_severity(sorry);
}

IsoLibrary::~IsoLibrary() { iso_finish(); }

void IsoLibrary::Fail(int code) {
  // Throws by itself when a fault is queued, so the text of `code` is only the fallback.
  RaiseQueuedFault();
  throw TextError(Text("Image could not be made: ") + iso_error_to_msg(code));
}

void IsoLibrary::RaiseQueuedFault() {
  static char sorry[] = "SORRY";
  int queued = 0;
  int image = 0;
  char text[ISO_MSGS_MESSAGE_LEN] = {};
  char severity[80] = {};
  if (iso_obtain_msgs(sorry, &queued, &image, text, severity) == 1) {
    throw TextError(Text("Image could not be made: ") + text);
  }
}

namespace {

int OpenNothing(IsoDataSource* /*source*/) { return 1; }

void FreeNothing(IsoDataSource* /*source*/) {}

}  // namespace

DataSourceHandle NewDataSource(int (*read_block)(IsoDataSource*, uint32_t, uint8_t*), void* data) {
  // From calloc because the library releases it with free(); members not set below stay zero.
  // FreeNothing leaves `data` to the caller.
  auto* source = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
  if (source == nullptr) throw std::bad_alloc();
  source->refcount = 1;
  source->open = OpenNothing;
  source->close = OpenNothing;
  source->read_block = read_block;
  source->free_data = FreeNothing;
  source->data = data;
  return DataSourceHandle(source);
}

}  // namespace burnstage
