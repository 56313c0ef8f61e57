// The command line of msihost, the installer stand-in: it plays the installer package around
// kelsworth's custom actions.
//
//   msihost install --dir FOLDER   copies the package's files into FOLDER (a Windows path such as
//                                  'C:\zor\', kept below $BRENMOOR_ROOT), writes "installedToPath",
//                                  runs installZor in a new installation session and prints its
//                                  result and whether the session was asked to reboot
//   msihost uninstall              runs uninstallZor the same way
//
// Exit code 0 when the action answered 0, 1 when it failed, 2 for a bad command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace msihost {

int MsiHostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace msihost
