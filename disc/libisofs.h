#ifndef BURNSTAGE_DISC_LIBISOFS_H_
#define BURNSTAGE_DISC_LIBISOFS_H_

// libisofs.h as this program includes it: it needs the fixed-size integer
// types declared before it, and declares struct burn_source, the image
// stream, only where libburn.h does not.
#include <cstdint>
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs.h>

#include <memory>

// The layout of libisofs's struct iso_stream, whose member "class" C++
// cannot name: the header leaves it out of C++ and asks for a copy, in the
// global namespace where it declares the type.
struct iso_stream {
  IsoStreamIface* methods;  // cppcheck-suppress unusedStructMember
  int refcount;             // cppcheck-suppress unusedStructMember
  void* data;               // cppcheck-suppress unusedStructMember
};

namespace burnstage {

// The library, ready for one operation while this object lives: names
// taken and given as UTF-8 whatever the locale, its messages queued instead
// of printed, and a fault of a file it reads (SORRY) ending the operation.
// Raises TextError "Image could not be made: " and the library's text when
// it cannot be started.
class IsoLibrary {
 public:
  IsoLibrary();
  IsoLibrary(const IsoLibrary&) = delete;
  IsoLibrary& operator=(const IsoLibrary&) = delete;
  ~IsoLibrary();

  // Raises TextError "Image could not be made: " and the first fault the
  // library queued, or the text of `code` when it queued none.
  [[noreturn]] static void Fail(int code);

  // Raises as Fail when the library queued a fault since the last call.
  static void RaiseQueuedFault();
};

// The library's objects, each released as the library asks when its handle
// goes.
struct IsoImageUnref {
  void operator()(IsoImage* image) const { iso_image_unref(image); }
};
using ImageHandle = std::unique_ptr<IsoImage, IsoImageUnref>;

struct IsoStreamUnref {
  void operator()(IsoStream* stream) const { iso_stream_unref(stream); }
};
using StreamHandle = std::unique_ptr<IsoStream, IsoStreamUnref>;

struct IsoWriteOptsFree {
  void operator()(IsoWriteOpts* opts) const { iso_write_opts_free(opts); }
};
using WriteOptsHandle = std::unique_ptr<IsoWriteOpts, IsoWriteOptsFree>;

struct IsoReadOptsFree {
  void operator()(IsoReadOpts* opts) const { iso_read_opts_free(opts); }
};
using ReadOptsHandle = std::unique_ptr<IsoReadOpts, IsoReadOptsFree>;

struct IsoDataSourceUnref {
  void operator()(IsoDataSource* source) const { iso_data_source_unref(source); }
};
using DataSourceHandle = std::unique_ptr<IsoDataSource, IsoDataSourceUnref>;

// A data source of the library's reader that reads blocks by `read_block`
// from `data`, which must outlive it; nothing to open, close or free.
DataSourceHandle NewDataSource(int (*read_block)(IsoDataSource*, uint32_t, uint8_t*), void* data);

struct IsoDirIterFree {
  void operator()(IsoDirIter* iter) const { iso_dir_iter_free(iter); }
};
using DirIterHandle = std::unique_ptr<IsoDirIter, IsoDirIterFree>;

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_LIBISOFS_H_
