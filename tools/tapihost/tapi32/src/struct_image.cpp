/*
 * Narrows texts into the tail of a structure image and says which API versions are accepted.
 */
#include "struct_image.h"

#include <string>

#include "platform/text.h"

namespace tapi32 {

void StructImage::AddAnsiText(std::u16string_view text, DWORD& dwSize, DWORD& dwOffset) {
  if (text.empty()) {
    dwSize = dwOffset = 0;
    return;
  }
  const std::string narrow = platform::WideToAnsi(text);
  // Read before the insert, so it is where the text's first byte lands.
  dwOffset = Size();
  dwSize = static_cast<DWORD>(narrow.size() + 1);
  m_bytes.insert(m_bytes.end(), narrow.begin(), narrow.end());
  m_bytes.push_back(0);
}

bool IsKnownApiVersion(DWORD dwAPIVersion) { return dwAPIVersion >= 0x00010003 && dwAPIVersion <= 0x00030001; }

}  // namespace tapi32
