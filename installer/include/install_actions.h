// The custom actions of kelsworth that the installer package calls: installZor registers the
// provider with TAPI (or, on a repair, points the registered one at the new file) and records it
// in the product key; uninstallZor removes it again. They are exported under their stdcall-
// decorated names, which GetProcAddress finds as "_installZor@4" and "_uninstallZor@4".
#pragma once

#include "msi/msi.h"
#include "platform/types.h"

// The Windows Installer's result for a failed custom action, which fails the installation.
inline constexpr UINT ERROR_INSTALL_FAILURE = 1603;

extern "C" {
__attribute__((visibility("default"))) UINT installZor(MSIHANDLE hInstall) __asm__("_installZor$4");
__attribute__((visibility("default"))) UINT uninstallZor(MSIHANDLE hInstall) __asm__("_uninstallZor$4");
}
