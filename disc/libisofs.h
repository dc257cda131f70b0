#ifndef BURNSTAGE_DISC_LIBISOFS_H_
#define BURNSTAGE_DISC_LIBISOFS_H_

// libisofs.h as this program includes it: it needs the fixed-size integer
// types declared before it, and declares struct burn_source, the image
// stream, only where libburn.h does not.
#include <cstdint>
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs.h>

// The layout of libisofs's struct iso_stream, whose member "class" C++
// cannot name: the header leaves it out of C++ and asks for a copy, in the
// global namespace where it declares the type.
struct iso_stream {
  IsoStreamIface* methods;  // cppcheck-suppress unusedStructMember
  int refcount;             // cppcheck-suppress unusedStructMember
  void* data;               // cppcheck-suppress unusedStructMember
};

#endif  // BURNSTAGE_DISC_LIBISOFS_H_
