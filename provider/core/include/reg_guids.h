// RegGuids: the registry side of the permanent line ids, the key "lineGUIDs" below the product
// key. Each PBX user has a subkey named by its GUID with "permanentLineID", "active" and "cn".
// An earlier layout kept a REG_DWORD value per GUID directly under "lineGUIDs"; the scan
// converts such values into subkeys and removes them once the subkey holds the same id.
#pragma once

#include <string>

#include "perm_line_table.h"
#include "regkey.h"

class RegGuids : public RegKey {
 public:
  // Opens (creating) "lineGUIDs"; the scan callbacks fill the table.
  explicit RegGuids(PermLineTable& table);

  // Old-style value: converted into a subkey, or removed when a value of 0 marks it converted.
  bool OnValue(LPCWSTR name, DWORD type, DWORD size) override;
  // GUID subkey: loaded into the table, inactive.
  bool OnKey(LPCWSTR name, const FILETIME& lastWrite) override;

  // Writes the record into the GUID's subkey (created when missing). Only a GUID of 32 hex
  // digits names a subkey; anything else is refused and traced. True when all three values
  // were written.
  bool WriteGuid(const std::u16string& guid, const PermLineRecord& record);

 private:
  // After a conversion: marks the old value with 0 when the subkey holds the same id.
  void CheckConversion(LPCWSTR guid, DWORD oldId);

  ProviderKey m_product;
  PermLineTable& m_table;
};
