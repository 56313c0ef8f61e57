// Test support: a device setting as the configuration UI stores it, protected for this user
// with the given entropy (the whole array, its terminating zero included).
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/dpapi.h"
#include "platform/text.h"

namespace provider_testing {

inline std::vector<BYTE> ProtectSetting(const std::string& text, std::span<const WCHAR> entropyText) {
  std::u16string wide = platform::Utf8ToWide(text);
  DATA_BLOB in{static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(wide.data())};
  DATA_BLOB entropy{static_cast<DWORD>(entropyText.size_bytes()), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(entropyText.data()))};
  DATA_BLOB out{0, nullptr};
  EXPECT_TRUE(platform::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  platform::LocalFree(out.pbData);
  return blob;
}

}  // namespace provider_testing
