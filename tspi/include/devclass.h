// Device classes a line, phone or address answers in lineGetID: one DeviceClassEntry per
// class name ("tapi/line", "tapi/phone", ...), kept in a DeviceClassList under its name. Every
// line holds two: the entry lives in the list's node and its name is only the node's key.
//
// The lists are edited and read through the provider's device-class operations (provider.h),
// under the provider lock; an entry owns its data.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/types.h"

class DeviceClassEntry {
 public:
  // With a non-zero size the data is stored by its format: STRINGFORMAT_ASCII and
  // STRINGFORMAT_UNICODE take a wide text (converted to the ANSI code page for ASCII) and
  // store it with its terminator; any other format copies `size` bytes.
  DeviceClassEntry(DWORD stringFormat, LPCVOID data, DWORD size, HANDLE handle);
  DeviceClassEntry(const DeviceClassEntry&) = delete;
  DeviceClassEntry& operator=(const DeviceClassEntry&) = delete;

  DWORD GetStringFormat() const { return m_dwStringFormat; }
  DWORD GetSize() const { return static_cast<DWORD>(m_data.size()); }
  const BYTE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  // The handle to duplicate into the asking process, or INVALID_HANDLE_VALUE for none.
  HANDLE GetHandle() const { return m_hHandle; }
  bool HasHandle() const;

 private:
  DWORD m_dwStringFormat;
  HANDLE m_hHandle;
  std::vector<BYTE> m_data;
};

// Names compare as TAPI compares device-class names: without regard to case.
struct DeviceClassNameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return platform::CompareNoCase(a, b) < 0;
  }
};

using DeviceClassList = std::map<std::u16string, DeviceClassEntry, DeviceClassNameLess>;
