// The provider management commands of `tapihost`, for people: they do what TAPI's control panel
// does, through the same provider management as the stand-in for TAPI's library.
//
//   tapihost add-provider PATH      registers the provider (its UI library installs it first)
//   tapihost config-provider ID     its UI library's configuration
//   tapihost remove-provider ID     its UI library's removal, then the entry goes
//   tapihost list-providers         the registered providers: id and file
//
// PATH is a file of this machine, or a Windows path of the system ("C:\zor\brenmoor.zor"),
// registered as it is given.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapihost {

bool IsProviderCommand(const std::string& word);

// Exit code 0 when the operation succeeded, 1 when it failed, 2 for a bad command line.
int RunProviderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The registered provider to start (`tapihost --provider registered`): the one of that id, or
// with no id the only one there is. Its native path and id, or nullopt with the reason in *error.
struct RegisteredProviderFile {
  std::string nativePath;
  DWORD permanentProviderId = 0;
};
std::optional<RegisteredProviderFile> FindRegisteredProvider(std::optional<DWORD> id, std::string* error);

}  // namespace tapihost
