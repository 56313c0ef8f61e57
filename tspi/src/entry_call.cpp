// TSPI call functions.
#include "entry_internal.h"

namespace {
// Blind transfer, redirect and dial: the destination must parse before the call sees it.
template <class Fn>
LONG WithDialableCall(HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode, Fn&& fn) {
  // Made outside the lambda so that the text exists for the whole request; the lambda only refers
  // to it.
  const std::u16string strDest = MakeWString(lpszDestAddress);
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    DialStringList list;
    // The check depends on the call's own address, so it has to wait until the call is found. A
    // call without an address is still checked, with a null address and line.
    LONG lResult = CheckDialableNumber(pCall->GetAddressOwner(), strDest, dwCountryCode, list);
    // Any non-zero result is returned as it is and fn is not run, so the call's state is untouched
    // by a bad number. On 0, fn gets the list by reference; it is a local and ends with this
    // request.
    return lResult != 0 ? lResult : fn(pCall, list);
  });
}
}  // namespace

extern "C" {

LONG TSPIAPI TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  // The user-user data goes on as pointer and size, not as a terminated string, so Answer must go
  // by dwSize.
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Answer(dwRequestID, lpsUserUserInfo, dwSize); });
}

LONG TSPIAPI TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Drop(dwRequestID, lpsUserUserInfo, dwSize); });
}

LONG TSPIAPI TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Hold(dwRequestID); });
}

LONG TSPIAPI TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Unhold(dwRequestID); });
}

LONG TSPIAPI TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
  return WithCalls(hdActiveCall, hdHeldCall, [&](CTSPICallAppearance* pActive, CTSPICallAppearance* pHeld) {
    // The order matters: the active call carries out the swap and the held one is its argument.
    // Exchanging the handles would ask the held call to do it.
    return pActive->SwapHold(dwRequestID, pHeld);
  });
}

LONG TSPIAPI TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                                    DWORD dwCountryCode) {
  return WithDialableCall(hdCall, lpszDestAddress, dwCountryCode, [&](CTSPICallAppearance* pCall, DialStringList& list) {
    // The country code is used twice, first by the number check and again by the call itself, so
    // both work from the same value.
    return pCall->BlindTransfer(dwRequestID, list, dwCountryCode);
  });
}

LONG TSPIAPI TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                               DWORD dwCountryCode) {
  return WithDialableCall(hdCall, lpszDestAddress, dwCountryCode, [&](CTSPICallAppearance* pCall, DialStringList& list) {
    return pCall->Redirect(dwRequestID, list, dwCountryCode);
  });
}

LONG TSPIAPI TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode, DWORD dwMinRate,
                                    DWORD dwMaxRate, LPLINEDIALPARAMS const lpDialParams) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The dial parameters are passed on as the pointer that came in, with no copy made here.
    return pCall->SetCallParams(dwRequestID, dwBearerMode, dwMinRate, dwMaxRate, lpDialParams);
  });
}

LONG TSPIAPI TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpCallData, DWORD dwSize) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    return pCall->SetCallDataRequest(dwRequestID, lpCallData, dwSize);
  });
}

// Has no request id, so the outcome is the return value alone, as with the other call functions
// here that lack one.
LONG TSPIAPI TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->SetAppSpecific(dwAppSpecific); });
}

LONG TSPIAPI TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->SetMediaMode(dwMediaMode); });
}

LONG TSPIAPI TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->FillCallInfo(lpCallInfo); });
}

LONG TSPIAPI TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->FillCallStatus(lpCallStatus); });
}

LONG TSPIAPI TSPI_lineGetCallIDs(HDRVCALL hdCall, LPDWORD lpdwAddressID, LPDWORD lpdwCallID,
                                 LPDWORD lpdwRelatedCallID) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    return pCall->GetCallIDs(lpdwAddressID, lpdwCallID, lpdwRelatedCallID);
  });
}

LONG TSPIAPI TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID) {
  // Tested before the call is looked up, so a null pointer is reported as such even when the
  // handle is bad too, and the write below needs no check.
  if (lpdwAddressID == nullptr) return LINEERR_INVALPOINTER;
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // A call with no address reports id 0 and still succeeds, so a caller can't tell it from a
    // call on address 0.
    CTSPIAddressInfo* pAddr = pCall->GetAddressOwner();
    *lpdwAddressID = pAddr != nullptr ? pAddr->GetAddressID() : 0;
    // Written as LONG so that the lambda returns the same type as the other callbacks; a bare 0
    // would make it int.
    return LONG(0);
  });
}

LONG TSPIAPI TSPI_lineCloseCall(HDRVCALL hdCall) {
  LONG lResult = WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The call has to be dumped before Close, since the object may not outlive it.
    DebugTrace(TRC_GENERAL, u"tsplib_lineCloseCall(>1) [hdCall=%p] [%s]", static_cast<const void*>(hdCall),
               pCall->Dump().c_str());
    return pCall->Close();
  });
  // Uses only the handle's value, because the call object may be gone by now. The line is written
  // whatever the outcome, so lResult, not this trace, tells whether the close succeeded.
  DebugTrace(TRC_GENERAL, u"tsplib_lineCloseCall(1> CALL DEAD) [hdCall=%p]", static_cast<const void*>(hdCall));
  return lResult;
}

// ---- not exported ---------------------------------------------------------------------------

LONG TSPIAPI TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Accept(dwRequestID, lpsUserUserInfo, dwSize); });
}

LONG TSPIAPI TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HDRVCALL hdConsultCall) {
  return WithCalls(hdConfCall, hdConsultCall, [&](CTSPICallAppearance* pConf, CTSPICallAppearance* pConsult) {
    // The handle may name an ordinary call. The cast gives null for it, and the request ends with
    // LINEERR_INVALCONFCALLHANDLE before the consultation call is touched. The consultation call
    // itself may be of any call type.
    auto* pConference = dynamic_cast<CTSPIConferenceCall*>(pConf);
    return pConference != nullptr ? pConference->AddToConference(dwRequestID, pConsult) : LINEERR_INVALCONFCALLHANDLE;
  });
}

LONG TSPIAPI TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                             HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                             LPLINECALLPARAMS const lpCallParams) {
  // Only the conference is looked up, as the consultation call doesn't exist yet: the request
  // brings TAPI's handle for it and a place for the driver's handle.
  return WithCall(hdConfCall, [&](CTSPICallAppearance* pConf) {
    auto* pConference = dynamic_cast<CTSPIConferenceCall*>(pConf);
    return pConference != nullptr
               ? pConference->PrepareAddToConference(dwRequestID, htConsultCall, lphdConsultCall, lpCallParams)
               : LINEERR_INVALCONFCALLHANDLE;
  });
}

LONG TSPIAPI TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  // Takes the member's handle and no conference handle, so the call itself has to know which
  // conference it is in.
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->RemoveFromConference(dwRequestID); });
}

LONG TSPIAPI TSPI_lineCompleteCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPDWORD lpdwCompletionID,
                                   DWORD dwCompletionMode, DWORD dwMessageID) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The completion id is an output: its pointer goes through untested, and CompleteCall is the
    // one to fill it in.
    return pCall->CompleteCall(dwRequestID, lpdwCompletionID, dwCompletionMode, dwMessageID);
  });
}

LONG TSPIAPI TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode) {
  // The digits to dial pass the same check as a transfer or redirect target, so here too an empty
  // string goes on only if the check returns 0 for it.
  return WithDialableCall(hdCall, lpszDestAddress, dwCountryCode, [&](CTSPICallAppearance* pCall, DialStringList& list) {
    return pCall->Dial(dwRequestID, list, dwCountryCode);
  });
}

LONG TSPIAPI TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes, LPWSTR lpsDigits,
                                   DWORD dwNumDigits, LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                   DWORD dwInterDigitTimeout) {
  // The termination digits are input and are copied, while lpsDigits is the caller's buffer for
  // the result and must go through as the original pointer.
  const std::u16string strTermination = MakeWString(lpszTerminationDigits);
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The c_str() pointer is good only until this function returns. If gathering goes on after
    // that, GatherDigits must have kept its own copy.
    return pCall->GatherDigits(dwEndToEndID, dwDigitModes, lpsDigits, dwNumDigits, strTermination.c_str(),
                               dwFirstDigitTimeout, dwInterDigitTimeout);
  });
}

LONG TSPIAPI TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits,
                                     DWORD dwDuration) {
  const std::u16string strDigits = MakeWString(lpszDigits);
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // As with the termination digits, the text ends with this function, so digits still to be sent
    // later must be copied by GenerateDigits.
    return pCall->GenerateDigits(dwEndToEndID, dwDigitMode, strDigits.c_str(), dwDuration);
  });
}

LONG TSPIAPI TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                                   DWORD dwNumTones, LPLINEGENERATETONE const lpTones) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // dwNumTones describes the array at lpTones; they are forwarded as a pair and not compared
    // with dwToneMode here.
    return pCall->GenerateTone(dwEndToEndID, dwToneMode, dwDuration, dwNumTones, lpTones);
  });
}

LONG TSPIAPI TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->MonitorDigits(dwDigitModes); });
}

LONG TSPIAPI TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->MonitorMedia(dwMediaModes); });
}

LONG TSPIAPI TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID, LPLINEMONITORTONE const lpToneList,
                                   DWORD dwNumEntries) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The list id travels with the entries and their count, so the call gets the whole tone list
    // in one step.
    return pCall->MonitorTones(dwToneListID, lpToneList, dwNumEntries);
  });
}

LONG TSPIAPI TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode, LPCWSTR lpszDirAddress,
                           LPVARSTRING lpNonDirAddress) {
  const std::u16string strDir = MakeWString(lpszDirAddress);
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // Both address arguments go on whatever the park mode: strDir is the place to park at, and
    // lpNonDirAddress is a structure in which a chosen place can be returned. Picking the one that
    // fits dwParkMode is left to Park.
    return pCall->Park(dwRequestID, dwParkMode, strDir, lpNonDirAddress);
  });
}

LONG TSPIAPI TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->ReleaseUserUserInfo(dwRequestID); });
}

LONG TSPIAPI TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->Secure(dwRequestID); });
}

LONG TSPIAPI TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                       DWORD dwSize) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    return pCall->SendUserUserInfo(dwRequestID, lpsUserUserInfo, dwSize);
  });
}

LONG TSPIAPI TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpSendingFlowspec,
                                              DWORD dwSendingFlowspecSize, LPVOID lpReceivingFlowspec,
                                              DWORD dwReceivingFlowspecSize) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // Each flowspec is an untyped block followed by its own size. The sending pair comes first,
    // and since both pairs have the same types, the compiler would not notice them swapped.
    return pCall->SetQualityOfService(dwRequestID, lpSendingFlowspec, dwSendingFlowspecSize, lpReceivingFlowspec,
                                      dwReceivingFlowspecSize);
  });
}

LONG TSPIAPI TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwTreatment) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pCall->SetCallTreatment(dwRequestID, dwTreatment); });
}

LONG TSPIAPI TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                    LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams) {
  return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
    // The consultation call is created by this request, so only the existing call is looked up.
    // htConsultCall is TAPI's handle for the new call, and lphdConsultCall is where the driver's
    // own handle is to be stored.
    return pCall->SetupTransfer(dwRequestID, htConsultCall, lphdConsultCall, lpCallParams);
  });
}

}  // extern "C"
