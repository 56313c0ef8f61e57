// The package's files as msihost installs them: the provider, its UI library and TAPI's library,
// copied into the installation folder under the names the system looks for, as the installer
// package's file table would place them.
#pragma once

#include <string>
#include <vector>

namespace msihost {

struct PackageFile {
  std::string source;  // native path of the built file
  std::string name;    // its name in the installation folder
};

class Package {
 public:
  explicit Package(std::vector<PackageFile> files) : files_(std::move(files)) {}

  // Copies every file into the folder (a Windows path of the system, "C:\zor\"), creating it.
  // False with the reason in *error when a file is missing or cannot be copied.
  bool CopyTo(const std::u16string& folder, std::string* error) const;

  // "installedToPath" of the product key = folder, as the package writes it before its custom
  // actions run.
  static bool RecordFolder(const std::u16string& folder);

 private:
  std::vector<PackageFile> files_;
};

}  // namespace msihost
