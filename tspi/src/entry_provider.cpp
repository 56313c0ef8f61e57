// TSPI provider functions.
#include "device.h"
#include "entry_internal.h"

namespace {
// Entry points that TAPI calls on the provider as a whole: they check arguments, turn ids into
// objects and pass the work to the object GetSP returns. Generic dialog data takes the longest
// path: the object type picks a line, a phone, a device or a dialog instance, and for lines and
// phones AnswerIdExchange gets the block before the provider does. Initialisation also starts the
// trace logger's thread, and shutdown must first find the device that belongs to the provider id.
constexpr DWORD kAskProviderId = 0xAB110301;
constexpr DWORD kAnswerProviderId = 0xAB110302;
constexpr DWORD kAskPermanentId = 0xAB110303;
constexpr DWORD kAnswerPermanentId = 0xAB110304;

// The UI library's two fixed questions, answered in place in the caller's 8-byte block: the
// provider id of the connection's device, and the connection's own permanent id. False when the
// block is not one of them.
bool AnswerIdExchange(CTSPIConnection* pConn, LPVOID lpParams, DWORD dwSize) {
  // The size must be exactly two DWORDs, 8 bytes. A block of another size falls through to the
  // provider's own handler, even if it starts with one of the ask codes.
  if (dwSize != 2 * sizeof(DWORD) || lpParams == nullptr) return false;
  DWORD block[2];
  // Works on a local copy, so lpParams needs no DWORD alignment and stays untouched when the
  // answer is false.
  std::memcpy(block, lpParams, sizeof(block));
  if (block[0] == kAskProviderId) {
    CTSPIDevice* pDevice = pConn->GetDeviceInfo();
    // The first DWORD changes from question to answer: {0xAB110301, x} comes back as {0xAB110302,
    // provider id}. The caller's second DWORD is never read.
    block[0] = kAnswerProviderId;
    // A connection without a device still counts as answered, with id 0.
    block[1] = pDevice != nullptr ? pDevice->GetProviderID() : 0;
  } else if (block[0] == kAskPermanentId) {
    block[0] = kAnswerPermanentId;
    block[1] = pConn->GetPermanentDeviceID();
  } else {
    return false;
  }
  std::memcpy(lpParams, block, sizeof(block));
  return true;
}
}  // namespace

extern "C" {

LONG TSPIAPI TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                                      HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                      PHONEEVENT lpfnPhoneCreateProc) {
  // Both counts are needed, so a null pointer for either ends the call before the provider sees
  // it.
  if (lpdwNumLines == nullptr || lpdwNumPhones == nullptr) return LINEERR_INVALPOINTER;
  return GetSP()->providerEnumDevices(dwPermanentProviderID, lpdwNumLines, lpdwNumPhones, hProvider,
                                      lpfnLineCreateProc, lpfnPhoneCreateProc);
}

LONG TSPIAPI TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                               DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                               ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) {
  LONG lResult = GetSP()->providerInit(dwTSPIVersion, dwPermanentProviderID, dwLineDeviceIDBase,
                                       dwPhoneDeviceIDBase, dwNumLines, dwNumPhones, lpfnCompletionProc,
                                       lpdwTSPIOptions);
  // The logger thread starts only after a successful init. A failed init returns its error with no
  // thread started here.
  if (lResult == 0) {
    if (TraceLogger* pLogger = TraceLogger::Get()) pLogger->StartThread();
  }
  return lResult;
}

LONG TSPIAPI TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID) {
  CTSPIDevice* pDevice = GetSP()->FindDevice(dwPermanentProviderID);
  // An id with no device is traced and reported as success, so a repeated shutdown for the same
  // provider does not fail.
  if (pDevice == nullptr) {
    DebugTrace(TRC_GENERAL,
               u"ERR: Could not locate Device 0x%lx in provider list -- multiple calls to TSPI_providerShutdown?\n",
               dwPermanentProviderID);
    return 0;
  }
  return GetSP()->providerShutdown(dwTSPIVersion, pDevice);
}

LONG TSPIAPI TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID) {
  return GetSP()->providerCreateLineDevice(dwTempID, dwDeviceID);
}

LONG TSPIAPI TSPI_providerCreatePhoneDevice(DWORD_PTR dwTempID, DWORD dwDeviceID) {
  return GetSP()->providerCreatePhoneDevice(dwTempID, dwDeviceID);
}

LONG TSPIAPI TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                            DWORD dwSize) {
  CServiceProvider* pSP = GetSP();
  switch (dwObjectType) {
    case TUISPIDLL_OBJECT_LINEID:
      return WithLineById(static_cast<DWORD>(dwObjectID), [&](CTSPILineConnection* pLine) {
        // A block that AnswerIdExchange has answered stops here with 0. Other blocks go on to the
        // provider with just the line argument set, which tells it what kind of object is meant.
        if (AnswerIdExchange(pLine, lpParams, dwSize)) return LONG(0);
        return pSP->providerGenericDialogData(nullptr, pLine, nullptr, nullptr, lpParams, dwSize);
      });
    case TUISPIDLL_OBJECT_PHONEID:
      return WithPhoneById(static_cast<DWORD>(dwObjectID), [&](CTSPIPhoneConnection* pPhone) {
        if (AnswerIdExchange(pPhone, lpParams, dwSize)) return LONG(0);
        return pSP->providerGenericDialogData(nullptr, nullptr, pPhone, nullptr, lpParams, dwSize);
      });
    case TUISPIDLL_OBJECT_PROVIDERID: {
      CTSPIDevice* pDevice = pSP->FindDevice(static_cast<DWORD>(dwObjectID));
      // Unlike shutdown, an unknown provider id is an error here.
      if (pDevice == nullptr) return TAPIERR_INVALDEVICEID;
      return pSP->providerGenericDialogData(pDevice, nullptr, nullptr, nullptr, lpParams, dwSize);
    }
    case TUISPIDLL_OBJECT_DIALOGINSTANCE:
      // For this type dwObjectID is itself the dialog handle, so it is cast and not looked up.
      return pSP->providerGenericDialogData(nullptr, nullptr, nullptr,
                                            reinterpret_cast<HDRVDIALOGINSTANCE>(dwObjectID), lpParams, dwSize);
    default:
      return LINEERR_INVALPARAM;
  }
}

LONG TSPIAPI TSPI_providerUIIdentify(LPWSTR lpszUIDLLName) { return GetSP()->providerUIIdentify(lpszUIDLLName); }

LONG TSPIAPI TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst) {
  return GetSP()->providerFreeDialogInstance(hdDlgInst);
}

// Configuration, installation and removal go through the UI library's TUISPI functions.
LONG TSPIAPI TSPI_providerConfig(HWND, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG TSPIAPI TSPI_providerInstall(HWND, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG TSPIAPI TSPI_providerRemove(HWND, DWORD) { return LINEERR_OPERATIONUNAVAIL; }

// Lines are per PBX user, not per Windows user: a new user changes nothing.
LONG TSPIAPI TSPI_providerCheckForNewUser(DWORD) { return 0; }

}  // extern "C"
