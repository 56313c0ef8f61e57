/*
 * Copies the package's files into the installation folder and records that folder in the registry.
 */
#include "msihost/package.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/registry.h"

namespace msihost {

namespace fs = std::filesystem;

bool Package::CopyTo(const std::u16string& folder, std::string* error) const {
  const fs::path to = platform::ToNativePath(folder);
  std::error_code ec;
  // A failure here stays in ec, so the loop skips copying and reports it with the first file.
  fs::create_directories(to, ec);
  for (const PackageFile& file : files_) {
    if (!ec) fs::copy_file(file.source, to / file.name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *error = "cannot copy " + file.source + " to " + (to / file.name).string() + ": " + ec.message();
      // Files copied before the failure stay in the folder.
      return false;
    }
  }
  return true;
}

bool Package::RecordFolder(const std::u16string& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\morvaselkin\\morvaselkin PBX ZOR", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the terminating null: "C:\zor\" has 7 characters, so (7 + 1)
  // * 2 = 16.
  const LONG result = RegSetValueExW(key, u"installedToPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                     static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace msihost
