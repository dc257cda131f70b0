// Text conversions and name lengths, in the process's ANSI code page.

#include <windows.h>

#include <string>
#include <utility>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

using detail::DecodeCodePage;

namespace {

// The ANSI code page of the user's locale, which a process without the
// UTF-8 code page would have; zero when it has none.
UINT UserAnsiCodePage() {
  wchar_t digits[8] = {};
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits,
                        static_cast<int>(sizeof digits / sizeof digits[0])) == 0) {
    return 0;
  }
  UINT code_page = 0;
  for (const wchar_t* digit = digits; *digit >= L'0' && *digit <= L'9'; ++digit) {
    code_page = code_page * 10 + static_cast<UINT>(*digit - L'0');
  }
  return code_page;
}

}  // namespace

namespace detail {

bool DecodeCodePage(UINT code_page, const Text& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) return false;
  wide->resize(static_cast<size_t>(length));
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                               length) == length;
}

}  // namespace detail

bool ConvertUtf16ToText(const std::u16string& units, Text* text) {
  text->clear();
  if (units.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int wide_length = static_cast<int>(units.size());
  // The UTF-8 code page reports an unpaired surrogate as an error; the
  // others put their default character in place of anything they lack.
  const UINT code_page = ::GetACP();
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const used_default_out = code_page == CP_UTF8 ? nullptr : &used_default;
  const int length =
      ::WideCharToMultiByte(code_page, flags, wide, wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  text->resize(static_cast<size_t>(length));
  return ::WideCharToMultiByte(code_page, flags, wide, wide_length, text->data(), length, nullptr,
                               used_default_out) == length &&
         !used_default;
}

bool ConvertEightBitText(Text* content) {
  // Without the UTF-8 code page (before Windows 10 1903) a command file is
  // read in the ANSI code page, as the editors of those systems save it.
  if (::GetACP() != CP_UTF8) return true;
  std::wstring wide;
  if (DecodeCodePage(CP_UTF8, *content, &wide)) return true;
  // Not UTF-8: saved as "ANSI", in the code page of the user's locale.
  const UINT legacy = UserAnsiCodePage();
  if (legacy == 0 || legacy == CP_UTF8 || !DecodeCodePage(legacy, *content, &wide)) return false;
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  Text text(static_cast<size_t>(length), '\0');
  if (length == 0 || ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           text.data(), length, nullptr, nullptr) != length) {
    return false;
  }
  *content = std::move(text);
  return true;
}

size_t CountNameCharacters(const Text& name) {
  if (name.empty()) return 0;
  const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                          static_cast<int>(name.size()), nullptr, 0);
  return units > 0 ? static_cast<size_t>(units) : name.size();
}

size_t CountNameCharactersOutsideBmp(const Text& name) {
  std::wstring wide;
  if (!DecodeCodePage(CP_ACP, name, &wide)) return 0;
  size_t outside = 0;
  for (const wchar_t unit : wide) {
    if (unit >= 0xD800 && unit <= 0xDBFF) ++outside;  // the lead of a surrogate pair
  }
  return outside;
}

char32_t UppercaseCharacter(char32_t character) {
  // Characters beyond the BMP have no case on the file systems of Windows.
  if (character > 0xFFFF) return character;
  wchar_t wide = static_cast<wchar_t>(character);
  wchar_t upper = wide;
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1, nullptr, nullptr,
                      0) != 1) {
    return character;
  }
  return upper;
}

}  // namespace burnstage
