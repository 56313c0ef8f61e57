// TSPI line functions: those TAPI addresses to a line as a whole.
#include "entry_internal.h"
#include "platform/text.h"

extern "C" {

// Receives TAPI's line requests and passes them to the line, address or call object they concern,
// or to the provider. Most bodies look up the handle or device id, hold the reference while a
// lambda runs and return what the object answers; if the lookup fails, the lambda does not run and
// TAPI gets an error code. Where a selector chooses between line, address and call, it also
// decides which of the other arguments are read. TAPI negotiates a version, opens the line, and
// then uses the handle from the open until the close.
LONG TSPIAPI TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                           LPDWORD lpdwTSPIVersion) {
  if (lpdwTSPIVersion == nullptr) return LINEERR_INVALPARAM;
  // The id goes on without a line lookup: TAPI may also negotiate with INITIALIZE_NEGOTIATION,
  // which names no line and which WithLineById would have to find as one.
  return GetSP()->lineNegotiateTSPIVersion(dwDeviceID, dwLowVersion, dwHighVersion, lpdwTSPIVersion);
}

LONG TSPIAPI TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                          DWORD dwHighVersion, LPDWORD lpdwExtVersion) {
  // Tested before the lookup because the lambda dereferences the pointer; a null pointer together
  // with a bad id therefore gives LINEERR_INVALPARAM.
  if (lpdwExtVersion == nullptr) return LINEERR_INVALPARAM;
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    return pLine->NegotiateExtVersion(dwTSPIVersion, dwLowVersion, dwHighVersion, *lpdwExtVersion);
  });
}

LONG TSPIAPI TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) { return pLine->SelectExtVersion(dwExtVersion); });
}

LONG TSPIAPI TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD, LPLINEEXTENSIONID lpExtensionID) {
  if (lpExtensionID == nullptr) return LINEERR_INVALPOINTER;
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    // LINEEXTENSIONID consists of four DWORDs, so the line can fill it as a plain DWORD array. The
    // unnamed version argument plays no part.
    return pLine->GetExtensionID(reinterpret_cast<LPDWORD>(lpExtensionID));
  });
}

LONG TSPIAPI TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                 LPLINEDEVCAPS lpLineDevCaps) {
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    return pLine->GatherCapabilities(dwTSPIVersion, dwExtVersion, lpLineDevCaps);
  });
}

LONG TSPIAPI TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                           LINEEVENT lpfnEventProc) {
  // Cleared before the lookup, so a bad device id also leaves TAPI with a null handle;
  // SetOutHandle ignores a null lphdLine.
  SetOutHandle(lphdLine, nullptr);
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    LONG lResult = pLine->Open(htLine, lpfnEventProc, dwTSPIVersion);
    // Only a result of 0 gives out a handle. TAPI brings it back as hdLine in later calls, where
    // LineFromHandle turns it into the line again.
    SetOutHandle(lphdLine, lResult == 0 ? pLine : nullptr);
    return lResult;
  });
}

LONG TSPIAPI TSPI_lineClose(HDRVLINE hdLine) {
  return WithLine(hdLine, [](CTSPILineConnection* pLine) { return pLine->Close(); });
}

LONG TSPIAPI TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) { return pLine->GatherStatus(lpLineDevStatus); });
}

LONG TSPIAPI TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs) {
  if (lpdwNumAddressIDs == nullptr) return LINEERR_INVALPOINTER;
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    *lpdwNumAddressIDs = pLine->GetAddressCount();
    return LONG(0);
  });
}

LONG TSPIAPI TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode, LPCWSTR lpsAddress,
                                   DWORD dwSize) {
  const std::u16string strAddress = MakeWString(lpsAddress);
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return pLine->GetAddressID(lpdwAddressID, dwAddressMode, strAddress.c_str(), dwSize);
  });
}

LONG TSPIAPI TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                            LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess) {
  // Device classes are matched in lower case.
  const std::u16string strClass = platform::ToLower(MakeWString(lpszDeviceClass));
  // The selector decides which handle counts: hdLine alone, hdLine with dwAddressID, or hdCall
  // alone. For example, LINECALLSELECT_ADDRESS with dwAddressID 2 on a line whose ids are 0 and 1
  // finds no address and gives LINEERR_INVALADDRESSID, while LINECALLSELECT_CALL reads neither of
  // the two.
  switch (dwSelect) {
    case LINECALLSELECT_LINE:
      return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
        return pLine->GetID(strClass.c_str(), lpDeviceID, hTargetProcess);
      });
    case LINECALLSELECT_ADDRESS:
      return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
        return WithAddress(pLine, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
          return pAddr->GetID(strClass, lpDeviceID, hTargetProcess);
        });
      });
    case LINECALLSELECT_CALL:
      return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
        return pCall->GetID(strClass, lpDeviceID, hTargetProcess);
      });
    default:
      return LINEERR_INVALPARAM;
  }
}

LONG TSPIAPI TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) { return pLine->SetDefaultMediaDetection(dwMediaModes); });
}

LONG TSPIAPI TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return pLine->SetStatusMessages(dwLineStates, dwAddressStates);
  });
}

LONG TSPIAPI TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                               LPCWSTR lpszDestAddress, DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams) {
  const std::u16string strDest = MakeWString(lpszDestAddress);
  DebugTrace(TRC_GENERAL, u"lineMakeCall(>1 to %s) [req=%x]", strDest.c_str(), dwRequestID);
  LONG lResult = WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    // The out handle is not cleared here as lineOpen does with its own; filling lphdCall is left
    // to MakeCall.
    return pLine->MakeCall(dwRequestID, htCall, lphdCall, strDest.c_str(), dwCountryCode, lpCallParams);
  });
  // Reached after a failed lookup as well, so the entry trace gets its partner with the same
  // request id even then. The result itself is not traced.
  DebugTrace(TRC_GENERAL, u"lineMakeCall(1>) RETURN TO CALLER [req=%x]", dwRequestID);
  return lResult;
}

LONG TSPIAPI TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses, DWORD dwAddressID,
                              LPLINEFORWARDLIST const lpForwardList, DWORD dwNumRingsNoAnswer,
                              HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                              LPLINECALLPARAMS const lpCallParams) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    // Serves both cases below: a null address is the provider's only sign that the request covers
    // the whole line, since bAllAddresses itself is not passed on.
    auto forward = [&](CTSPIAddressInfo* pAddr) {
      return GetSP()->lineForward(pLine, pAddr, dwRequestID, lpForwardList, dwNumRingsNoAnswer, htConsultCall,
                                  lphdConsultCall, lpCallParams);
    };
    if (bAllAddresses) return forward(nullptr);
    // Here dwAddressID counts, which it does not when bAllAddresses is set. An address the line
    // does not have, or one that fails its registry check, gives LINEERR_INVALADDRESSID without a
    // call to the provider.
    return WithCheckedAddress(pLine, dwAddressID, forward);
  });
}

LONG TSPIAPI TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                                  LPVOID lpParams, DWORD dwSize) {
  // Whatever fails its check counts as absent; the provider offers the request to what is left.
  auto pLine = LineFromHandle(hdLine);
  CTSPIAddressInfo* pAddr = pLine ? pLine->GetAddress(dwAddressID) : nullptr;
  // A null hdCall means a request without a call, so it skips the lookup instead of being treated
  // as a bad handle.
  auto pCall = hdCall != nullptr ? CallFromHandle(hdCall) : CBaseObjectRef<CTSPICallAppearance>();
  // Any of the three pointers may be null. With a bad line handle and no call the provider still
  // gets the request, with three nulls, and its answer goes back to TAPI.
  return GetSP()->lineDevSpecific(pLine.Get(), pAddr, pCall.Get(), dwRequestID, lpParams, dwSize);
}

LONG TSPIAPI TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwFeature,
                                         LPVOID lpParams, DWORD dwSize) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return pLine->DevSpecificFeature(dwFeature, dwRequestID, lpParams, dwSize);
  });
}

LONG TSPIAPI TSPI_lineSetCurrentLocation(DWORD dwLocation) { return GetSP()->lineSetCurrentLocation(dwLocation); }

// Call-hub tracking names a bad line as an unknown device, as TAPI expects here.
LONG TSPIAPI TSPI_lineGetCallHubTracking(HDRVLINE hdLine, LPLINECALLHUBTRACKINGINFO lpTrackingInfo) {
  // Written out because WithLine would answer LINEERR_INVALLINEHANDLE instead.
  auto pLine = LineFromHandle(hdLine);
  return pLine ? pLine->GetCallHubTracking(lpTrackingInfo) : LINEERR_BADDEVICEID;
}

LONG TSPIAPI TSPI_lineSetCallHubTracking(HDRVLINE hdLine, LPLINECALLHUBTRACKINGINFO lpTrackingInfo) {
  auto pLine = LineFromHandle(hdLine);
  return pLine ? pLine->SetCallHubTracking(lpTrackingInfo) : LINEERR_BADDEVICEID;
}

// ---- not exported: TAPI reaches these only in a build that exports them ----------------------

LONG TSPIAPI TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                LPLINECALLPARAMS const lpCallParams) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return pLine->ConditionalMediaDetection(dwMediaModes, lpCallParams);
  });
}

LONG TSPIAPI TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass) {
  // Unlike in lineGetID, the class name keeps the case TAPI gave it; comparing it is up to the
  // line.
  const std::u16string strClass = MakeWString(lpszDeviceClass);
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    return pLine->GetDevConfig(strClass, lpDeviceConfig);
  });
}

LONG TSPIAPI TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize,
                                   LPCWSTR lpszDeviceClass) {
  const std::u16string strClass = MakeWString(lpszDeviceClass);
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    return pLine->SetDevConfig(strClass, lpDeviceConfig, dwSize);
  });
}

LONG TSPIAPI TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon) {
  const std::u16string strClass = MakeWString(lpszDeviceClass);
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) { return pLine->GetIcon(strClass.c_str(), lphIcon); });
}

LONG TSPIAPI TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwStatusToChange,
                                       DWORD fStatus) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    // One switch applies to whatever dwStatusToChange selects; any nonzero fStatus, 1 or 4 alike,
    // becomes true.
    return pLine->SetLineDevStatus(dwRequestID, dwStatusToChange, fStatus != 0);
  });
}

LONG TSPIAPI TSPI_lineSetMediaControl(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                                      LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
                                      LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
                                      LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
                                      LPLINEMEDIACONTROLCALLSTATE const lpCallStateList,
                                      DWORD dwCallStateNumEntries) {
  // The three scopes share this provider call and differ only in the pointers: a line request
  // brings just the line, an address request the line and the address, a call request the call
  // with its owners.
  auto control = [&](CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall) {
    return GetSP()->lineSetMediaControl(pLine, pAddr, pCall, lpDigitList, dwDigitNumEntries, lpMediaList,
                                        dwMediaNumEntries, lpToneList, dwToneNumEntries, lpCallStateList,
                                        dwCallStateNumEntries);
  };
  switch (dwSelect) {
    case LINECALLSELECT_LINE:
      return WithLine(hdLine, [&](CTSPILineConnection* pLine) { return control(pLine, nullptr, nullptr); });
    case LINECALLSELECT_ADDRESS:
      return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
        return WithAddress(pLine, dwAddressID, [&](CTSPIAddressInfo* pAddr) { return control(pLine, pAddr, nullptr); });
      });
    case LINECALLSELECT_CALL:
      return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
        CTSPILineConnection* pLine = pCall->GetLineOwner();
        // hdLine is not read for a call request, so the line must come from the call; without one
        // the call counts as bad. The address owner goes on as it is, null or not.
        if (pLine == nullptr) return LINEERR_INVALCALLHANDLE;
        return control(pLine, pCall->GetAddressOwner(), pCall);
      });
    default:
      return LINEERR_INVALPARAM;
  }
}

LONG TSPIAPI TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                                  DWORD dwSelect, DWORD dwTerminalModes, DWORD dwTerminalID, DWORD bEnable) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    // The line is looked up first whatever the selector, so a bad hdLine wins over a bad address
    // or call. Only the target the selector names is looked up; for LINECALLSELECT_LINE both
    // pointers stay null.
    CTSPIAddressInfo* pAddr = dwSelect == LINECALLSELECT_ADDRESS ? pLine->GetAddress(dwAddressID) : nullptr;
    if (dwSelect == LINECALLSELECT_ADDRESS && pAddr == nullptr) return LINEERR_INVALADDRESSID;
    auto pCall = dwSelect == LINECALLSELECT_CALL ? CallFromHandle(hdCall) : CBaseObjectRef<CTSPICallAppearance>();
    // The selector is tested again because an empty pCall has two meanings: a lookup that failed,
    // which is an error, or a call that was not asked for.
    if (dwSelect == LINECALLSELECT_CALL && !pCall) return LINEERR_INVALCALLHANDLE;
    return pLine->SetTerminal(dwRequestID, pAddr, pCall.Get(), dwSelect, dwTerminalModes, dwTerminalID,
                              bEnable != 0);
  });
}

LONG TSPIAPI TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwCompletionID) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) { return pLine->UncompleteCall(dwRequestID, dwCompletionID); });
}

LONG TSPIAPI TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine,
                                      HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                                      LPHDRVCALL lphdConsultCall, DWORD dwNumParties,
                                      LPLINECALLPARAMS const lpCallParams) {
  // TAPI names either the call to turn into a conference or the line to start one on.
  if (hdCall != nullptr) {
    // A call handle takes precedence: hdLine is then not read, and a bad hdCall gives
    // LINEERR_INVALCALLHANDLE without falling back to the line.
    return WithCall(hdCall, [&](CTSPICallAppearance* pCall) {
      CTSPILineConnection* pLine = pCall->GetLineOwner();
      if (pLine == nullptr) return LINEERR_INVALCALLHANDLE;
      return pLine->SetupConference(dwRequestID, pCall, htConfCall, lphdConfCall, htConsultCall, lphdConsultCall,
                                    dwNumParties, lpCallParams);
    });
  }
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    // The null call tells SetupConference that there is no existing call to build the conference
    // from.
    return pLine->SetupConference(dwRequestID, nullptr, htConfCall, lphdConfCall, htConsultCall, lphdConsultCall,
                                  dwNumParties, lpCallParams);
  });
}

}  // extern "C"
