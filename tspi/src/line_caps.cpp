// CTSPILineConnection: the defaults of the line's capability and status records, lineGetDevCaps
// by TSPI version, the media-service class id and call hub tracking.
#include <algorithm>
#include <cstring>

#include "device.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "provider.h"
#include "tracelog.h"

namespace {

// Every LINEDEVSTATE the frame reports.
constexpr DWORD DEFAULT_LINESTATES = 0x01F9F9FF;
// What TAPI 1.4 and 2.0 added to LINEDEVCAPS.dwLineStates: gone for a 1.3 caller.
constexpr DWORD LINESTATES_V13 = 0xFE0FFFFF;
// Line features a caller below 2.0 does not know.
constexpr DWORD LINEFEATURES_V20 = LINEFEATURE_SETDEVSTATUS | LINEFEATURE_FORWARDFWD | LINEFEATURE_FORWARDDND;
constexpr DWORD GATHERDIGITS_MIN_TIMEOUT = 500;
constexpr DWORD GATHERDIGITS_MAX_TIMEOUT = 0xFFFFFFFF;

// What an exported TSPI function adds to the line.
struct ExportedLineFeature {
  DWORD dwExport;         // TspiProbeIndex
  DWORD dwCapsFeatures;   // LINEDEVCAPS.dwLineFeatures
  DWORD dwStatusFeatures; // LINEDEVSTATUS.dwLineFeatures
  DWORD dwDevCapFlags;
};

// lineMakeCall's feature reaches the status only when an address can place calls, and
// lineSetTerminal's only while the line has a terminal.
constexpr ExportedLineFeature EXPORTED_LINE_FEATURES[] = {
    {TSPI_LINEMAKECALL, LINEFEATURE_MAKECALL, 0, 0},
    {TSPI_LINESETMEDIACONTROL, LINEFEATURE_SETMEDIACONTROL, LINEFEATURE_SETMEDIACONTROL,
     LINEDEVCAPFLAGS_MEDIACONTROL},
    {TSPI_LINEDEVSPECIFIC, LINEFEATURE_DEVSPECIFIC, LINEFEATURE_DEVSPECIFIC, 0},
    {TSPI_LINEDEVSPECIFICFEATURE, LINEFEATURE_DEVSPECIFICFEAT, LINEFEATURE_DEVSPECIFICFEAT, 0},
    {TSPI_LINEFORWARD, LINEFEATURE_FORWARD, LINEFEATURE_FORWARD, 0},
    {TSPI_LINESETLINEDEVSTATUS, LINEFEATURE_SETDEVSTATUS, LINEFEATURE_SETDEVSTATUS, 0},
    {TSPI_LINESETTERMINAL, LINEFEATURE_SETTERMINAL, 0, 0},
    {TSPI_LINEGETCALLHUBTRACKING, 0, 0, LINEDEVCAPFLAGS_CALLHUBTRACKING},
};

// The caller's view of the kept record: fields the caller's version does not know are taken
// out before the copy, so nothing is written past the caller's fixed part.
void MaskForVersion(LINEDEVCAPS& caps, DWORD dwTSPIVersion) {
  if (dwTSPIVersion < CTSPILineConnection::TSPIVERSION_V20) {
    caps.dwBearerModes &= ~LINEBEARERMODE_RESTRICTEDDATA;
    caps.dwLineFeatures &= ~LINEFEATURES_V20;
  }
  if (dwTSPIVersion < CTSPILineConnection::TSPIVERSION_V14) {
    caps.dwBearerModes &= ~LINEBEARERMODE_PASSTHROUGH;
    caps.dwMediaModes &= ~LINEMEDIAMODE_VOICEVIEW;
    caps.dwLineStates &= LINESTATES_V13;
  }
}

bool IsNullGuid(const GUID& guid) {
  static constexpr GUID kNull{};
  return std::memcmp(&guid, &kNull, sizeof(GUID)) == 0;
}

}  // namespace

// The texts of the variable part, collected under the object lock.
struct CTSPILineConnection::CapsTexts {
  std::u16string strProviderInfo;
  std::u16string strLineName;
  std::u16string strSwitchInfo;
  std::u16string strDeviceClasses;  // "a~b~": the separators become NULs once placed
};

DWORD CTSPILineConnection::DevCapsSize(DWORD dwTSPIVersion) {
  if (dwTSPIVersion >= TSPIVERSION_V30) return sizeof(LINEDEVCAPS);
  if (dwTSPIVersion >= TSPIVERSION_V20) return sizeof(LINEDEVCAPS) - 40;
  if (dwTSPIVersion >= TSPIVERSION_V14) return sizeof(LINEDEVCAPS) - 52;
  return sizeof(LINEDEVCAPS) - 56;
}

void CTSPILineConnection::ApplyExportedFeatures(LINEDEVCAPS& caps, LINEDEVSTATUS& status,
                                                const std::function<bool(DWORD)>& fnExported) {
  for (const ExportedLineFeature& row : EXPORTED_LINE_FEATURES) {
    if (!fnExported(row.dwExport)) continue;
    caps.dwLineFeatures |= row.dwCapsFeatures;
    status.dwLineFeatures |= row.dwStatusFeatures;
    caps.dwDevCapFlags |= row.dwDevCapFlags;
  }
  if (fnExported(TSPI_LINEGATHERDIGITS)) {
    caps.dwGatherDigitsMinTimeout = GATHERDIGITS_MIN_TIMEOUT;
    caps.dwGatherDigitsMaxTimeout = GATHERDIGITS_MAX_TIMEOUT;
  }
}

void CTSPILineConnection::InitDefaults() {
  {
    CObjectLockGuard lock(this);
    LINEDEVCAPS& caps = m_LineCaps;
    caps.dwStringFormat = STRINGFORMAT_UNICODE;
    caps.dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    caps.dwBearerModes = LINEBEARERMODE_VOICE;
    caps.dwLineStates = DEFAULT_LINESTATES;
    caps.dwMediaModes = 0;
    caps.dwRingModes = 1;
    caps.dwMaxNumActiveCalls = 1;
    caps.dwAddressTypes = 0;
    caps.dwAvailableTracking = LINECALLHUBTRACKING_ALLCALLS;
    caps.ProtocolGuid = TAPIPROTOCOL_PSTN;
    caps.dwDevCapFlags = LINEDEVCAPFLAGS_CALLHUB;

    LINEDEVSTATUS& status = m_LineStatus;
    status.dwNumActiveCalls = status.dwNumOnHoldCalls = status.dwNumOnHoldPendCalls = 0;
    status.dwNumCallCompletions = 0;
    status.dwRingMode = 0;
    status.dwSignalLevel = 0xFFFF;
    status.dwBatteryLevel = 0xFFFF;
    status.dwRoamMode = LINEROAMMODE_UNAVAIL;
    status.dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

    const CServiceProvider* pSP = GetSP();
    ApplyExportedFeatures(caps, status, [pSP](DWORD dwExport) { return pSP->CanHandleRequest(dwExport); });
  }
  AddDeviceClassDWord(u"tapi/line", GetDeviceID());
  if (CTSPIDevice* pDevice = GetDeviceInfo()) AddDeviceClassDWord(u"tapi/providerid", pDevice->GetProviderID());
}

CTSPILineConnection::CapsTexts CTSPILineConnection::CollectCapsTexts() const {
  CapsTexts texts;
  if (LPCWSTR pszProvider = GetSP()->GetProviderKeyName()) texts.strProviderInfo = pszProvider;
  texts.strLineName = GetName();
  if (const CTSPIDevice* pDevice = GetDeviceInfo()) texts.strSwitchInfo = pDevice->GetSwitchInfo();
  // Each name ends in a separator; the text's own terminator then ends the list with the empty
  // entry TAPI's format asks for ("a\0b\0\0").
  for (const auto& entry : GetDeviceClasses()) {
    texts.strDeviceClasses += entry.first;
    texts.strDeviceClasses += u'~';
  }
  return texts;
}

void CTSPILineConnection::AppendCapsVariablePart(LPLINEDEVCAPS lpCaps, DWORD dwTSPIVersion,
                                                 const CapsTexts& texts) const {
  AddStringBlock(lpCaps, lpCaps->dwProviderInfoOffset, lpCaps->dwProviderInfoSize, texts.strProviderInfo);
  AddStringBlock(lpCaps, lpCaps->dwLineNameOffset, lpCaps->dwLineNameSize, texts.strLineName);
  AddStringBlock(lpCaps, lpCaps->dwSwitchInfoOffset, lpCaps->dwSwitchInfoSize, texts.strSwitchInfo);

  // The terminals: one run of 12-byte records, then one run of equal-sized, blank-padded names.
  lpCaps->dwTerminalCapsSize = 0;
  for (const auto& pTerminal : m_arrTerminals)
    AddDataBlock(lpCaps, lpCaps->dwTerminalCapsOffset, lpCaps->dwTerminalCapsSize, &pTerminal->Capabilities,
                 sizeof(LINETERMCAPS));
  const size_t nEntryChars = lpCaps->dwTerminalTextEntrySize >= 2 ? (lpCaps->dwTerminalTextEntrySize - 2) / 2 : 0;
  lpCaps->dwTerminalTextSize = 0;
  for (const auto& pTerminal : m_arrTerminals) {
    std::u16string strEntry = pTerminal->strName.substr(0, nEntryChars);
    strEntry.resize(nEntryChars, u' ');
    AddStringBlock(lpCaps, lpCaps->dwTerminalTextOffset, lpCaps->dwTerminalTextSize, strEntry);
  }

  if (dwTSPIVersion < TSPIVERSION_V20 || texts.strDeviceClasses.empty()) return;
  if (AddStringBlock(lpCaps, lpCaps->dwDeviceClassesOffset, lpCaps->dwDeviceClassesSize, texts.strDeviceClasses)) {
    auto* pPlaced = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwDeviceClassesOffset);
    std::replace(pPlaced, pPlaced + texts.strDeviceClasses.size(), u'~', u'\0');
  }
}

LONG CTSPILineConnection::GatherCapabilities(DWORD dwTSPIVersion, DWORD, LPLINEDEVCAPS lpLineCaps) {
  if (lpLineCaps == nullptr) return LINEERR_INVALPOINTER;
  const DWORD dwSize = DevCapsSize(dwTSPIVersion);

  CObjectLockGuard lock(this);
  const CapsTexts texts = CollectCapsTexts();
  LINEDEVCAPS caps = m_LineCaps;
  MaskForVersion(caps, dwTSPIVersion);
  caps.dwNeededSize = dwSize;
  caps.dwUsedSize = dwSize;

  if (lpLineCaps->dwTotalSize < dwSize) {
    // Too small for the fixed part: the caller learns the whole size it needs, fixed and
    // variable parts, so that one more call with a buffer of that size succeeds.
    caps.dwTotalSize = dwSize;
    AppendCapsVariablePart(&caps, dwTSPIVersion, texts);
    if (lpLineCaps->dwTotalSize >= sizeof(VARSTRUCT_HEADER)) lpLineCaps->dwNeededSize = caps.dwNeededSize;
    return LINEERR_STRUCTURETOOSMALL;
  }

  caps.dwTotalSize = lpLineCaps->dwTotalSize;
  std::memcpy(lpLineCaps, &caps, dwSize);
  AppendCapsVariablePart(lpLineCaps, dwTSPIVersion, texts);
  return 0;
}

// ---- media-service provider class id ------------------------------------------------------------

void CTSPILineConnection::SetMSPGUID(const GUID& guidMSP) {
  bool fChanged = false;
  {
    CObjectLockGuard lock(this);
    if (m_pMSPGuid) {
      fChanged = true;
      m_pMSPGuid.reset();
      m_LineCaps.dwDevCapFlags &= ~LINEDEVCAPFLAGS_MSP;
    }
    if (!IsNullGuid(guidMSP)) {
      fChanged = true;
      m_pMSPGuid = std::make_unique<GUID>(guidMSP);
      m_LineCaps.dwDevCapFlags |= LINEDEVCAPFLAGS_MSP;
    }
  }
  if (fChanged) OnLineCapsChanged();
}

LONG CTSPILineConnection::MSPIdentify(GUID* pGuid) {
  if (pGuid == nullptr) return LINEERR_INVALPOINTER;
  CObjectLockGuard lock(this);
  if (!m_pMSPGuid) {
    *pGuid = GUID{};
    return LINEERR_OPERATIONUNAVAIL;
  }
  *pGuid = *m_pMSPGuid;
  return 0;
}

// ---- call hub tracking ------------------------------------------------------------------------

LONG CTSPILineConnection::GetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo) {
  if (lpTrackingInfo == nullptr) return LINEERR_INVALPOINTER;
  if (lpTrackingInfo->dwTotalSize < sizeof(LINECALLHUBTRACKINGINFO)) {
    if (lpTrackingInfo->dwTotalSize >= sizeof(VARSTRUCT_HEADER))
      lpTrackingInfo->dwNeededSize = sizeof(LINECALLHUBTRACKINGINFO);
    return LINEERR_STRUCTURETOOSMALL;
  }
  CObjectLockGuard lock(this);
  lpTrackingInfo->dwNeededSize = sizeof(LINECALLHUBTRACKINGINFO);
  lpTrackingInfo->dwUsedSize = sizeof(LINECALLHUBTRACKINGINFO);
  lpTrackingInfo->dwAvailableTracking = LINECALLHUBTRACKING_ALLCALLS;
  lpTrackingInfo->dwCurrentTracking = m_dwCallHubTracking;
  return 0;
}

LONG CTSPILineConnection::SetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo) {
  if (lpTrackingInfo == nullptr) return LINEERR_INVALPOINTER;
  if (lpTrackingInfo->dwTotalSize < sizeof(LINECALLHUBTRACKINGINFO)) return LINEERR_STRUCTURETOOSMALL;
  CObjectLockGuard lock(this);
  m_dwCallHubTracking = lpTrackingInfo->dwCurrentTracking;
  return 0;
}
