/*
 * Plays an installation from the command line: Parse turns the arguments into Options, and Run
 * carries them out. An install first copies the files and records the folder, and only then loads
 * the custom-action library; an uninstall goes straight to the library. The action runs inside a
 * session opened for it, while its debugger output is copied to the output stream. Run holds
 * references to the options and streams, so they must outlive it.
 */
#include "msihost/msihost_cli.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "msi/msi.h"
#include "msihost/package.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/text.h"

namespace msihost {
namespace {

using Action = UINT (*)(MSIHANDLE);

// A handle that no session ever gets.
constexpr MSIHANDLE kUnknownHandle = 0;

// What Parse read. The folder matters only to install, and deny and unknownHandle exclude each
// other.
struct Options {
  std::string action;  // "install" or "uninstall"
  std::u16string folder;
  bool deny = false;
  bool unknownHandle = false;
  std::string actions = MSIHOST_KELSWORTH;
  std::string provider = MSIHOST_PROVIDER;
  std::string ui = MSIHOST_UI;
  std::string tapi = MSIHOST_TAPI32;
};

std::string Usage() {
  return "usage: msihost install --dir FOLDER [options]\n"
         "       msihost uninstall [options]\n"
         "Plays the installer package: install copies brenmoor.zor, brenmoorUI.DLL and TAPI32.DLL into\n"
         "FOLDER (a Windows path such as 'C:\\zor\\', kept below $BRENMOOR_ROOT), records it as\n"
         "\"installedToPath\" and runs kelsworth's installZor; uninstall runs uninstallZor. Both print the\n"
         "action's debugger output, its result and whether it asked for a reboot.\n"
         "\n"
         "  --dir FOLDER       the installation folder (install only)\n"
         "  --deny             the session may not ask for a reboot (MsiSetMode answers 5)\n"
         "  --bad-handle       the action gets a handle that is no session (MsiSetMode answers 6)\n"
         "  --actions FILE     the custom-action library (default: the built kelsworth.dll)\n"
         "  --provider FILE    the file installed as brenmoor.zor (default: the built provider)\n"
         "  --ui FILE          the file installed as brenmoorUI.DLL (default: the built UI library)\n"
         "  --tapi FILE        the file installed as TAPI32.DLL (default: the built stand-in)\n"
         "  --help             this text\n";
}

// Returns nothing and sets *error when the command line is bad. *error must be empty on entry,
// because the last line judges success by it.
std::optional<Options> Parse(const std::vector<std::string>& args, std::string* error) {
  Options options;
  if (args.empty() || (args[0] != "install" && args[0] != "uninstall")) {
    *error = args.empty() ? "install or uninstall?" : "unknown action " + args[0];
    return std::nullopt;
  }
  options.action = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    // These two take no value, so they are handled before the check that one follows.
    if (name == "--deny" || name == "--bad-handle") {
      (name == "--deny" ? options.deny : options.unknownHandle) = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (name == "--dir")
      options.folder = platform::Utf8ToWide(value);
    else if (name == "--actions")
      options.actions = value;
    else if (name == "--provider")
      options.provider = value;
    else if (name == "--ui")
      options.ui = value;
    else if (name == "--tapi")
      options.tapi = value;
    else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
  }
  // These checks wait until all arguments are read, since options may come in any order. When
  // several fail, the last message stands.
  if (options.action == "install" && options.folder.empty()) *error = "install needs --dir";
  if (options.action == "install" && options.ui.empty()) *error = "--ui names no file";
  if (options.deny && options.unknownHandle) *error = "--deny and --bad-handle: one or the other";
  return error->empty() ? std::optional<Options>(options) : std::nullopt;
}

// The system's form of a native path, made absolute against the current directory and with "." and
// ".." folded: "out/../a.dll" run from /work is translated as /work/a.dll. If that fails, the path
// is translated as given.
std::u16string SystemPath(const std::string& nativePath) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(nativePath, ec).lexically_normal();
  return platform::ToWindowsPath(ec ? nativePath : absolute.string());
}

class Run {
 public:
  Run(const Options& options, std::ostream& out, std::ostream& err) : options_(options), out_(out), err_(err) {}

  int Go() {
    if (options_.action == "install" && !InstallFiles()) return 1;
    HMODULE library = LoadLibraryW(SystemPath(options_.actions).c_str());
    // The names as 32-bit stdcall exports carry them: a leading underscore, and @4 for the four
    // bytes of the one handle argument.
    const char* name = options_.action == "install" ? "_installZor@4" : "_uninstallZor@4";
    auto action = library ? reinterpret_cast<Action>(GetProcAddress(library, name)) : nullptr;
    if (action == nullptr) {
      err_ << "msihost: " << options_.actions << (library ? std::string(" exports no ") + name : " does not load")
           << "\n";
      if (library) FreeLibrary(library);
      return 1;
    }
    const UINT result = RunInSession(action);
    // The library may go only now that the action has returned, as its code lives there.
    FreeLibrary(library);
    // Any failure code of the action becomes 1, which keeps 2 for a bad command line.
    return result == 0 ? 0 : 1;
  }

 private:
  bool InstallFiles() {
    const Package package({{options_.provider, "brenmoor.zor"}, {options_.ui, "brenmoorUI.DLL"},
                           {options_.tapi, "TAPI32.DLL"}});
    std::string error;
    // The folder is recorded only after every file was copied. An empty error therefore means that
    // the registry write failed.
    if (!package.CopyTo(options_.folder, &error) || !Package::RecordFolder(options_.folder)) {
      err_ << "msihost: " << (error.empty() ? "cannot write \"installedToPath\"" : error) << "\n";
      return false;
    }
    out_ << "installed the package's files to " << platform::WideToUtf8(options_.folder) << " ("
         << platform::ToNativePath(options_.folder) << ")\n";
    return true;
  }

  // The action's debugger output is the installation's log: shown while it runs.
  UINT RunInSession(Action action) {
    // Opened even when the action is given the unknown handle, so the reboot question below still
    // has a session to ask about.
    const MSIHANDLE session = msi::OpenSession(options_.deny);
    platform::SetDebugOutputListener([this](std::u16string_view text) {
      // The provider's own trace lines come with their line ends.
      while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.remove_suffix(1);
      std::lock_guard lock(mutex_);
      out_ << "  log: " << platform::WideToUtf8(text) << "\n";
    });
    const UINT result = action(options_.unknownHandle ? kUnknownHandle : session);
    // The listener captures this object, so it is removed before Run goes away.
    platform::SetDebugOutputListener(nullptr);
    // Has to be read before CloseSession, which erases the session along with its reboot flag.
    const bool reboot = msi::RebootRequested(session);
    msi::CloseSession(session);
    std::lock_guard lock(mutex_);
    out_ << (options_.action == "install" ? "installZor" : "uninstallZor") << ": " << result << "\n"
         << (reboot ? "reboot requested at the end of the installation\n" : "no reboot requested\n");
    return result;
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  // Guards out_ between the listener and the closing summary, so output from another thread cannot
  // break into a line.
  std::mutex mutex_;
};

}  // namespace

int MsiHostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Help is recognised only as the first argument, and before Parse, which would refuse it as an
  // unknown action.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << Usage();
    return 0;
  }
  std::string error;
  const std::optional<Options> options = Parse(args, &error);
  if (!options) {
    err << "msihost: " << error << "\n" << Usage();
    return 2;
  }
  return Run(*options, out, err).Go();
}

}  // namespace msihost
