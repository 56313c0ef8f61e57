// A temporary registry store for each test, a work key in it, and readers that return what
// the registry holds as plain values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/registry.h"

namespace registry_test {

using Bytes = std::vector<BYTE>;

inline Bytes bytesOf(std::u16string_view text) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  return Bytes(p, p + text.size() * sizeof(WCHAR));
}

// Creates (or opens) the key; nullptr when that fails.
inline HKEY createKey(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition);
  EXPECT_EQ(rc, ERROR_SUCCESS) << "creating key";
  return rc == ERROR_SUCCESS ? key : nullptr;
}

inline LONG setValue(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

struct Value {
  LONG rc = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  Bytes data;
};

// The value as RegQueryValueExW gives it, asking for its size first.
inline Value queryValue(HKEY key, const char16_t* name) {
  Value v;
  DWORD size = 0;
  v.rc = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
  if (v.rc != ERROR_SUCCESS) return v;
  v.data.resize(size);
  v.rc = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size);
  v.data.resize(size);
  return v;
}

// Names of the sub-keys or values, in enumeration order, until ERROR_NO_MORE_ITEMS.
inline std::vector<std::u16string> subKeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD cch = 256;
    LONG rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) return names;
    names.emplace_back(name, cch);
  }
}

inline std::vector<std::u16string> valueNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD cch = 256;
    LONG rc = RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) return names;
    names.emplace_back(name, cch);
  }
}

// Every test gets an empty store in a temporary root and the key HKCU\Software\Test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = createKey(HKEY_CURRENT_USER, u"Software\\Test");
    ASSERT_NE(key_, nullptr);
  }
  void TearDown() override {
    if (key_) RegCloseKey(key_);
  }

  brenmoor_testing::TempRoot root_;
  HKEY key_ = nullptr;
};

}  // namespace registry_test
