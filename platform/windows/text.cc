// Text conversions and name lengths: the tool's text is UTF-8 on every
// version of Windows; command files saved as "ANSI" come in the system's
// ANSI code page.

#include <windows.h>

#include <string>
#include <utility>

#include "common/unicode.h"
#include "platform/text.h"
#include "platform/windows/common.h"

namespace burnstage {

using detail::DecodeCodePage;
using detail::Utf8ToWide;
using detail::WideToUtf8;

namespace {

// The system's ANSI code page ("Language for non-Unicode programs"), in
// which Notepad saves "ANSI" and every program without the UTF-8 code page
// writes: the system locale's, else the registry's; zero when neither tells.
UINT SystemAnsiCodePage() {
  DWORD code_page = 0;
  if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&code_page),
                       static_cast<int>(sizeof code_page / sizeof(wchar_t))) != 0 &&
      code_page != 0) {
    return code_page;
  }
  wchar_t digits[16] = {};
  DWORD size = sizeof digits - sizeof digits[0];
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                     L"ACP", RRF_RT_REG_SZ, nullptr, digits, &size) != ERROR_SUCCESS) {
    return 0;
  }
  UINT value = 0;
  for (const wchar_t* digit = digits; *digit >= L'0' && *digit <= L'9'; ++digit) {
    value = value * 10 + static_cast<UINT>(*digit - L'0');
  }
  return value;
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
  static_assert(sizeof(char16_t) == sizeof(wchar_t), "wchar_t holds UTF-16 units");
  return WideToUtf8(reinterpret_cast<const wchar_t*>(units.data()), units.size(), text);
}

bool ConvertEightBitText(Text* content) {
  std::wstring wide;
  if (Utf8ToWide(*content, &wide)) return true;
  // Not UTF-8: saved as "ANSI".
  const UINT legacy = SystemAnsiCodePage();
  Text text;
  if (legacy == 0 || legacy == CP_UTF8 || !DecodeCodePage(legacy, *content, &wide) ||
      !WideToUtf8(wide.data(), wide.size(), &text)) {
    return false;
  }
  *content = std::move(text);
  return true;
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
