// TAPI's provider management, as kelsworth imports it from TAPI's library "TAPI32.DLL".
#pragma once

#include "platform/types.h"

extern "C" {
LONG lineAddProviderW(LPCWSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID);
LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner);
}
