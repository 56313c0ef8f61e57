// A temporary machine (its own $BRENMOOR_ROOT, so its own machine key) and byte-vector forms of
// CryptProtectData and CryptUnprotectData.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/dpapi.h"
#include "platform/process.h"

namespace dpapi_test {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::u16string& text) {  // with the terminating NUL, as the system passes texts
  const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
  return Bytes(p, p + (text.size() + 1) * sizeof(char16_t));
}

inline DATA_BLOB BlobOf(const Bytes& bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), mode);
}

// Takes over a LocalAlloc'd output blob.
inline Bytes TakeBlob(DATA_BLOB& blob) {
  Bytes bytes(blob.pbData, blob.pbData + blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

struct Opened {
  Bytes data;
  std::u16string description;
};

class DataProtection : public ::testing::Test {
 protected:
  std::string keyPath() const { return root_->path() + "/machine.key"; }

  // The blob, or nothing with the last error.
  std::optional<Bytes> protect(const Bytes& data, const Bytes* entropy = nullptr, const char16_t* description = nullptr,
                               DWORD flags = CRYPTPROTECT_UI_FORBIDDEN) {
    DATA_BLOB in = BlobOf(data);
    DATA_BLOB extra = entropy ? BlobOf(*entropy) : DATA_BLOB{};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description, entropy ? &extra : nullptr, nullptr, nullptr, flags, &out))
      return std::nullopt;
    return TakeBlob(out);
  }

  // The data and description, or nothing with the last error. A failure must leave the caller's
  // outputs as they were.
  std::optional<Opened> unprotect(const Bytes& blob, const Bytes* entropy = nullptr) {
    DATA_BLOB in = BlobOf(blob);
    DATA_BLOB extra = entropy ? BlobOf(*entropy) : DATA_BLOB{};
    static uint8_t sentinel;
    DATA_BLOB out{12345, &sentinel};
    LPWSTR description = reinterpret_cast<LPWSTR>(&sentinel);
    if (!CryptUnprotectData(&in, &description, entropy ? &extra : nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      EXPECT_EQ(out.cbData, 12345u);
      EXPECT_EQ(out.pbData, &sentinel);
      EXPECT_EQ(description, reinterpret_cast<LPWSTR>(&sentinel));
      return std::nullopt;
    }
    Opened opened{TakeBlob(out), description};
    LocalFree(description);
    return opened;
  }

  // Another machine: a new root with a key of its own.
  void switchMachine() {
    root_.reset();
    root_.emplace();
  }

  std::optional<brenmoor_testing::TempRoot> root_{std::in_place};
};

}  // namespace dpapi_test
