// What the Windows platform files share: the error codes, which are those
// of Win32 itself, and the crossing between UTF-8 and the system's UTF-16.

#include "platform/windows/common.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/search.h"

namespace burnstage {
namespace {

// 255 UTF-16 units, the longest name NTFS holds, take at most 765 bytes.
static_assert(sizeof(FindData::cFileName) > 3 * size_t{255},
              "FindData holds every name a search delivers");
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                  kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL && kCsidlCookies == CSIDL_COOKIES &&
                  kCsidlCdburnArea == CSIDL_CDBURN_AREA &&
                  kCsidlFlagDontVerify == CSIDL_FLAG_DONT_VERIFY && kMaxPath == MAX_PATH,
              "the constants are those of Win32");

}  // namespace

namespace detail {

bool Utf8ToWide(const Text& text, std::wstring* wide) {
  return DecodeCodePage(CP_UTF8, text, wide);
}

bool WideToUtf8(const wchar_t* wide, size_t length, Text* text) {
  text->clear();
  if (length == 0) return true;
  const int units = static_cast<int>(length);
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0,
                                         nullptr, nullptr);
  if (size == 0) return false;
  text->resize(static_cast<size_t>(size));
  return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, text->data(), size,
                               nullptr, nullptr) == size;
}

}  // namespace detail

}  // namespace burnstage
