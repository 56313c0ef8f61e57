// The stand-in for the Windows Installer's library "MSI.DLL": the one function a custom action
// of this system calls (MsiSetMode, to ask for a reboot at the end), and the installation
// sessions it acts on, which the installer stand-in (msihost) opens and closes.
#pragma once

#include "platform/types.h"

using MSIHANDLE = DWORD;

// The run modes MsiSetMode can set.
constexpr int MSIRUNMODE_REBOOTATEND = 6;

extern "C" {
// Sets the run mode of the running installation: 0, ERROR_ACCESS_DENIED (5) when the session
// may not set it, ERROR_INVALID_HANDLE (6) for a handle that is no open session. Only
// MSIRUNMODE_REBOOTATEND can be set.
UINT MsiSetMode(MSIHANDLE hInstall, int eRunMode, BOOL fState);
}

namespace msi {

// A new session; `deny` marks it as one whose run mode may not be changed (an installation
// without the rights to ask for a reboot).
MSIHANDLE OpenSession(bool deny);
void CloseSession(MSIHANDLE hInstall);
// Whether the session was asked to reboot at its end.
bool RebootRequested(MSIHANDLE hInstall);

}  // namespace msi
