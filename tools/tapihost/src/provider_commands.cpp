/*
 * Runs the commands that add, configure, remove or list registered providers, and picks the
 * registered provider a caller asks for. RunProviderCommand checks the argument count, then either
 * prints what ProviderList holds or makes one ProviderManager call, whose result Finish turns into
 * text and an exit status. The status is 0 for success, 1 for a failed operation and 2 for wrong
 * usage. FindRegisteredProvider stands apart from the commands: it reads the list anew and gives
 * back a native path with the id.
 */
#include "tapihost/provider_commands.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"
#include "tapi32/provider_list.h"
#include "tapi32/provider_manager.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

constexpr const char* kCommands[] = {"add-provider", "config-provider", "remove-provider", "list-providers"};

// Base 0 lets the prefix choose the radix, so "16", "0x10" and "020" all give 16. A leading minus
// is refused up front because strtoull accepts one and wraps the value; text left over after the
// number, as in "12x", is refused too.
std::optional<DWORD> ParseId(const std::string& text) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(value);
}

// A Windows path ("C:\zor\x.zor", "\\server\x") is taken as it is; a file of this machine gets
// the system's form of its absolute path.
std::u16string SystemPath(const std::string& path) {
  const bool windows = path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
  if (windows) return platform::Utf8ToWide(path);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
  // If the absolute path cannot be formed, the path as typed is converted instead, so the error
  // shows up later when the file is used.
  return platform::ToWindowsPath(ec ? path : absolute.string());
}

int Finish(const std::string& what, LONG result, std::ostream& out, std::ostream& err) {
  if (result != 0) {
    err << what << " failed: " << ResultName(result) << "\n";
    return 1;
  }
  out << what << "\n";
  return 0;
}

}  // namespace

bool IsProviderCommand(const std::string& word) {
  for (const char* command : kCommands)
    if (word == command) return true;
  return false;
}

// args[0] is the command word itself, so args must not be empty and a command with one argument
// has size 2.
int RunProviderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string& command = args.front();
  const bool list = command == "list-providers";
  if (args.size() != (list ? 1u : 2u)) {
    err << "tapihost: " << command << (list ? " takes no argument\n" : command == "add-provider" ? " PATH\n" : " ID\n");
    return 2;
  }
  if (list) {
    for (const tapi32::RegisteredProvider& provider : tapi32::ProviderList::Read())
      out << provider.dwPermanentProviderID << "  " << platform::WideToUtf8(provider.strFileName) << "\n";
    return 0;
  }
  tapi32::ProviderManager manager([&err](const std::string& text) { err << text << "\n"; });
  if (command == "add-provider") {
    const std::u16string path = SystemPath(args[1]);
    DWORD id = 0;
    // Add runs in a statement of its own because it fills in id, which the message below prints;
    // within one call the order of evaluating arguments is not fixed.
    const LONG result = manager.Add(path.c_str(), nullptr, &id);
    return Finish("provider " + std::to_string(id) + " added: " + platform::WideToUtf8(path), result, out, err);
  }
  const std::optional<DWORD> id = ParseId(args[1]);
  if (!id) {
    err << "tapihost: " << command << ": bad provider id " << args[1] << "\n";
    return 2;
  }
  // Words are not checked again here: whatever is neither listed, added nor configured is removed,
  // so callers must first ask IsProviderCommand.
  if (command == "config-provider")
    return Finish("provider " + std::to_string(*id) + " configured", manager.Config(nullptr, *id), out, err);
  return Finish("provider " + std::to_string(*id) + " removed", manager.Remove(*id, nullptr), out, err);
}

// Without an id the choice must be unambiguous, so exactly one provider has to be registered. On
// failure the reason goes to *error, which must not be null.
std::optional<RegisteredProviderFile> FindRegisteredProvider(std::optional<DWORD> id, std::string* error) {
  const std::vector<tapi32::RegisteredProvider> providers = tapi32::ProviderList::Read();
  const tapi32::RegisteredProvider* found = nullptr;
  for (const tapi32::RegisteredProvider& provider : providers)
    if (!id || provider.dwPermanentProviderID == *id) found = found == nullptr ? &provider : found;
  // With no id every entry matches and found is the first one, so the size of the list tells
  // whether there was a choice to make.
  if (found == nullptr || (!id && providers.size() > 1)) {
    *error = found == nullptr ? (id ? "no registered provider " + std::to_string(*id) : "no provider is registered")
                              : "several providers are registered: name one with --provider-id";
    return std::nullopt;
  }
  return RegisteredProviderFile{platform::ToNativePath(found->strFileName), found->dwPermanentProviderID};
}

}  // namespace tapihost
