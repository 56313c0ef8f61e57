// CTSPILineConnection: lineGetLineDevStatus by TSPI version and the status messages TAPI asks for.
#include <cstring>

#include "address.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "provider.h"

// Builds the line's status for TAPI and records which status messages it wants. GatherStatus sizes
// the structure by TSPI version, fills a local copy under the line lock, then copies it out and
// appends one mode per terminal. The three last DWORDs exist only from version 2.0 on, hence the
// 12 bytes less before it.
DWORD CTSPILineConnection::DevStatusSize(DWORD dwTSPIVersion) {
  return dwTSPIVersion >= TSPIVERSION_V20 ? sizeof(LINEDEVSTATUS) : sizeof(LINEDEVSTATUS) - 12;
}

void CTSPILineConnection::AppendStatusVariablePart(LPLINEDEVSTATUS lpStatus) const {
  for (const auto& pTerminal : m_arrTerminals)
    AddDataBlock(lpStatus, lpStatus->dwTerminalModesOffset, lpStatus->dwTerminalModesSize, &pTerminal->dwMode,
                 sizeof(DWORD));
}

LONG CTSPILineConnection::GatherStatus(LPLINEDEVSTATUS lpLineDevStatus) {
  if (lpLineDevStatus == nullptr) return LINEERR_INVALPOINTER;
  const DWORD dwVersion = GetNegotiatedVersion() != 0 ? GetNegotiatedVersion() : GetSP()->GetSupportedVersion();
  const DWORD dwSize = DevStatusSize(dwVersion);

  CObjectLockGuard lock(this);
  // The media modes a new outgoing call could use now.
  DWORD dwAvailableMediaModes = 0;
  for (const CTSPIAddressInfo* pAddr : m_arrAddresses) {
    // An outgoing address with a maximum of 1 adds its modes while it has 0 active calls and
    // nothing once it has 1.
    if ((pAddr->GetAddressFlags() & CTSPIAddressInfo::ADDRFLAG_OUTGOING) != 0 &&
        pAddr->GetAddressStatus().dwNumActiveCalls < pAddr->GetAddressCaps().dwMaxNumActiveCalls)
      dwAvailableMediaModes |= pAddr->GetAvailableMediaModes();
  }
  m_LineStatus.dwAvailableMediaModes = dwAvailableMediaModes;

  LINEDEVSTATUS status = m_LineStatus;
  status.dwNeededSize = dwSize;
  status.dwUsedSize = dwSize;
  // Locks the line again, so the lock must allow re-entry by its owner.
  status.dwNumCallCompletions = static_cast<DWORD>(GetCallCompletionCount());
  status.dwTerminalModesSize = status.dwTerminalModesOffset = 0;

  if (lpLineDevStatus->dwTotalSize < dwSize) {
    // Declares no room beyond the fixed part; the append serves only to work out dwNeededSize.
    status.dwTotalSize = dwSize;
    AppendStatusVariablePart(&status);
    if (lpLineDevStatus->dwTotalSize >= sizeof(VARSTRUCT_HEADER)) lpLineDevStatus->dwNeededSize = status.dwNeededSize;
    return LINEERR_STRUCTURETOOSMALL;
  }

  // What TAPI filled in itself stays as it was.
  status.dwTotalSize = lpLineDevStatus->dwTotalSize;
  status.dwNumOpens = lpLineDevStatus->dwNumOpens;
  status.dwOpenMediaModes = lpLineDevStatus->dwOpenMediaModes;
  if (dwVersion >= TSPIVERSION_V20) {
    status.dwAppInfoSize = lpLineDevStatus->dwAppInfoSize;
    status.dwAppInfoOffset = lpLineDevStatus->dwAppInfoOffset;
  }
  // Copies only the size for this version, so an older caller's buffer is not overrun.
  std::memcpy(lpLineDevStatus, &status, dwSize);
  AppendStatusVariablePart(lpLineDevStatus);
  return 0;
}

LONG CTSPILineConnection::SetStatusMessages(DWORD dwLineStates, DWORD dwAddressStates) {
  std::vector<CBaseObjectRef<CTSPIAddressInfo>> addresses;
  {
    CObjectLockGuard lock(this);
    SetLineStates(dwLineStates & m_LineCaps.dwLineStates);
    // The references keep the addresses alive while they are called without the line lock.
    addresses = SnapshotAddresses();
  }
  for (const auto& pAddr : addresses) pAddr->SetStatusMessages(dwAddressStates);
  return 0;
}
