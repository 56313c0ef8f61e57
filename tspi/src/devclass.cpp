#include "devclass.h"

#include <cstring>

#include "platform/tapi.h"

namespace {

// The wide text a class entry was given, up to its terminator or `size` bytes, whichever
// comes first: callers pass the byte size of the text they hold.
std::u16string_view WideTextOf(LPCVOID data, DWORD size) {
  const auto* text = static_cast<const WCHAR*>(data);
  const size_t maxChars = size / sizeof(WCHAR);
  size_t length = 0;
  while (length < maxChars && text[length] != 0) ++length;
  return {text, length};
}

}  // namespace

DeviceClassEntry::DeviceClassEntry(DWORD stringFormat, LPCVOID data, DWORD size, HANDLE handle)
    : m_dwStringFormat(stringFormat), m_hHandle(handle) {
  if (size == 0 || data == nullptr) return;
  if (stringFormat == STRINGFORMAT_ASCII) {
    const std::string ansi = platform::WideToAnsi(WideTextOf(data, size));
    m_data.assign(ansi.begin(), ansi.end());
    m_data.push_back(0);
  } else if (stringFormat == STRINGFORMAT_UNICODE) {
    const std::u16string_view wide = WideTextOf(data, size);
    m_data.resize((wide.size() + 1) * sizeof(WCHAR));
    std::memcpy(m_data.data(), wide.data(), wide.size() * sizeof(WCHAR));
  } else {
    const auto* bytes = static_cast<const BYTE*>(data);
    m_data.assign(bytes, bytes + size);
  }
}

bool DeviceClassEntry::HasHandle() const {
  return m_hHandle != INVALID_HANDLE_VALUE && m_hHandle != nullptr;
}
