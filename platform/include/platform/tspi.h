// The TAPI service provider interface: callback types, provider-only messages and constants,
// and the C-linkage prototypes of the TSPI functions a provider library exports and of the
// TUISPI functions its UI library exports.
#pragma once

#include "platform/tapi.h"
#include "platform/tapi_handles.h"
#include "platform/types.h"

// The system's calling-convention markers; one convention here.
#ifndef TSPIAPI
#define TSPIAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

using DRV_REQUESTID = DWORD;

// ---- callbacks TAPI hands the provider ---------------------------------------------------
using ASYNC_COMPLETION = void(CALLBACK*)(DRV_REQUESTID dwRequestID, LONG lResult);
using LINEEVENT = void(CALLBACK*)(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                  DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
using PHONEEVENT = void(CALLBACK*)(HTAPIPHONE htPhone, DWORD dwMsg, DWORD_PTR dwParam1,
                                   DWORD_PTR dwParam2, DWORD_PTR dwParam3);
// Generic dialog data from the UI library to the provider; dwObjectType is TUISPIDLL_OBJECT_*.
using TUISPIDLLCALLBACK = LONG(TSPIAPI*)(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                         DWORD dwSize);

// ---- messages only a provider sends ------------------------------------------------------
constexpr DWORD TSPI_MESSAGE_BASE = 500;
// Numbering from 500 keeps these apart from the messages applications see, so one dwMsg value is
// enough for LINEEVENT to tell them apart. For an incoming call the provider passes its own
// HDRVCALL in dwParam1 and the address of an HTAPICALL in dwParam2. TAPI fills the latter before
// the callback returns, and later events for the call must carry that handle.
constexpr DWORD LINE_NEWCALL = TSPI_MESSAGE_BASE + 0;
// The call-level counterpart of the device-specific line message; this one is used when the event
// belongs to a particular call.
constexpr DWORD LINE_CALLDEVSPECIFIC = TSPI_MESSAGE_BASE + 1;
constexpr DWORD LINE_CALLDEVSPECIFICFEATURE = TSPI_MESSAGE_BASE + 2;
// Starts a dialog at the provider's request: dwParam1 points to a
// TUISPICREATEDIALOGINSTANCEPARAMS, and the htLine argument carries the HPROVIDER received in
// TSPI_providerEnumDevices, cast to a line handle.
constexpr DWORD LINE_CREATEDIALOGINSTANCE = TSPI_MESSAGE_BASE + 3;
// Carries a data block to a running dialog, which receives it in TUISPI_providerGenericDialogData.
// The htLine argument holds the HTAPIDIALOGINSTANCE here, not a line.
constexpr DWORD LINE_SENDDIALOGINSTANCEDATA = TSPI_MESSAGE_BASE + 4;
// Provider to media service provider; TSPI_lineReceiveMSPData is the opposite direction.
constexpr DWORD LINE_SENDMSPDATA = TSPI_MESSAGE_BASE + 5;
constexpr DWORD LINE_QOSINFO = TSPI_MESSAGE_BASE + 6;

// Base of TAPI's numbering of the TSPI functions.
constexpr DWORD TSPI_PROC_BASE = 500;

// Object kinds of generic dialog data (TUISPIDLLCALLBACK, TSPI_providerGenericDialogData).
constexpr DWORD TUISPIDLL_OBJECT_LINEID = 1;
// The kind decides how dwObjectID is read: for this one it is a phone device id, for
// TUISPIDLL_OBJECT_LINEID a line device id. The same number can therefore name two different
// devices, and the id means nothing without its kind.
constexpr DWORD TUISPIDLL_OBJECT_PHONEID = 2;
constexpr DWORD TUISPIDLL_OBJECT_PROVIDERID = 3;
// On the UI side dwObjectID is the HTAPIDIALOGINSTANCE; by the time TSPI_providerGenericDialogData
// runs, TAPI has replaced it with the provider's HDRVDIALOGINSTANCE.
constexpr DWORD TUISPIDLL_OBJECT_DIALOGINSTANCE = 4;

// TSPI_providerInit options: TAPI must not call the provider from two threads at once.
constexpr DWORD LINETSPIOPTION_NONREENTRANT = 0x00000001;

// TAPI's layout has no padding; every member sits at a multiple of 4, so packing to 4 gives the
// same layout while members keep the alignment that lets code take their address.
#pragma pack(push, 4)

// The parameter block of LINE_CREATEDIALOGINSTANCE; TAPI fills htDlgInst.
struct TUISPICREATEDIALOGINSTANCEPARAMS {
  // The asynchronous request on whose behalf the dialog is shown.
  DRV_REQUESTID dwRequestID;
  // The provider's own handle for the dialog. TAPI hands it back in TSPI_providerGenericDialogData
  // and finally in TSPI_providerFreeDialogInstance, so what it refers to must live until then.
  HDRVDIALOGINSTANCE hdDlgInst;
  // Output: read it after the LINE_CREATEDIALOGINSTANCE callback returns. It is the handle to send
  // later LINE_SENDDIALOGINSTANCEDATA messages with; null means the dialog was not created.
  HTAPIDIALOGINSTANCE htDlgInst;
  // Library that holds the TUISPI_providerGenericDialog to run, as a wide string.
  LPCWSTR lpszUIDLLName;
  // Start data for the dialog, dwSize bytes long. The dialog may run in another process, so
  // pointers placed inside the block would not be usable there.
  LPVOID lpParams;
  DWORD dwSize;
};
// Checks that no padding crept in. With 8-byte pointers the size is 2 * 4 + 4 * 8 = 40 and
// hdDlgInst sits at offset 4; natural alignment would pad after dwRequestID and dwSize and give
// 48. With 4-byte pointers it is 24 either way.
static_assert(sizeof(TUISPICREATEDIALOGINSTANCEPARAMS) == 2 * sizeof(DWORD) + 4 * sizeof(void*));
using LPTUISPICREATEDIALOGINSTANCEPARAMS = TUISPICREATEDIALOGINSTANCEPARAMS*;

#pragma pack(pop)

extern "C" {

// ---- line devices ------------------------------------------------------------------------
LONG TSPIAPI TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                             DWORD dwSize);
// Functions that take dwRequestID follow TAPI's asynchronous pattern: a negative result is an
// immediate error, while returning dwRequestID itself means the request was accepted and its
// outcome will be reported once through the ASYNC_COMPLETION given to TSPI_providerInit. The agent
// Get functions further down are the exception noted there.
LONG TSPIAPI TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                      HDRVCALL hdConsultCall);
LONG TSPIAPI TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                             DWORD dwSize);
LONG TSPIAPI TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                    LPCWSTR lpszDestAddress, DWORD dwCountryCode);
// Synchronous, having no request id. Once it returns, hdLine is no longer valid and the provider
// must stop sending events for the matching HTAPILINE.
LONG TSPIAPI TSPI_lineClose(HDRVLINE hdLine);
// Releases the provider's call object, after which hdCall must not be used. TSPI_lineDrop is the
// step that disconnects a call; the handle outlives the drop so that status and info can still be
// read until this call.
LONG TSPIAPI TSPI_lineCloseCall(HDRVCALL hdCall);
// lpdwCompletionID must be filled before success is reported. The id names the pending completion
// later, when TSPI_lineUncompleteCall cancels it.
LONG TSPIAPI TSPI_lineCompleteCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                   LPDWORD lpdwCompletionID, DWORD dwCompletionMode,
                                   DWORD dwMessageID);
// dwTransferMode decides whether the last handles matter: when the transfer turns into a three-way
// conference, htConfCall is TAPI's handle for the new conference call and *lphdConfCall receives
// the provider's; for a plain transfer neither is used.
LONG TSPIAPI TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                       HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                       LPHDRVCALL lphdConfCall, DWORD dwTransferMode);
// A question, not a setting: can the line watch for all of dwMediaModes and also meet
// lpCallParams? TAPI asks it when an application lets TAPI choose the line, so an error here
// passes the line over.
LONG TSPIAPI TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                LPLINECALLPARAMS const lpCallParams);
// dwAddressID and hdCall narrow the request to an address or a call. The layout of lpParams is the
// provider's own, governed by the extension version agreed through TSPI_lineNegotiateExtVersion.
LONG TSPIAPI TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                  HDRVCALL hdCall, LPVOID lpParams, DWORD dwSize);
LONG TSPIAPI TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                         DWORD dwFeature, LPVOID lpParams, DWORD dwSize);
LONG TSPIAPI TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                           DWORD dwCountryCode);
LONG TSPIAPI TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                           DWORD dwSize);
// A nonzero bAllAddresses makes dwAddressID meaningless. A null lpForwardList cancels forwarding.
// Where the switch needs a consultation call to set up forwarding, *lphdConsultCall receives its
// handle; otherwise it is set to null.
LONG TSPIAPI TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses,
                              DWORD dwAddressID, LPLINEFORWARDLIST const lpForwardList,
                              DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall,
                              LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
// The return value tells only that gathering started; the end is reported by a line event carrying
// dwEndToEndID. lpsDigits must therefore stay valid past the return. It holds dwNumDigits wide
// characters and gets no terminator; a null lpsDigits cancels gathering in progress.
LONG TSPIAPI TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes,
                                   LPWSTR lpsDigits, DWORD dwNumDigits,
                                   LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                   DWORD dwInterDigitTimeout);
// Ends with an event carrying dwEndToEndID, not with an asynchronous completion. A null lpszDigits
// stops generation in progress.
LONG TSPIAPI TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode,
                                     LPCWSTR lpszDigits, DWORD dwDuration);
// dwNumTones and lpTones describe a custom tone; for the predefined tone modes they are ignored.
LONG TSPIAPI TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode,
                                   DWORD dwDuration, DWORD dwNumTones,
                                   LPLINEGENERATETONE const lpTones);
LONG TSPIAPI TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                     DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
// Translates an address as text into the numeric id, the reverse of reading the address from
// LINEADDRESSCAPS. dwAddressMode tells how lpsAddress is to be read.
LONG TSPIAPI TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                   LPCWSTR lpsAddress, DWORD dwSize);
LONG TSPIAPI TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                       LPLINEADDRESSSTATUS lpAddressStatus);
LONG TSPIAPI TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);
LONG TSPIAPI TSPI_lineGetCallHubTracking(HDRVLINE hdLine, LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
// Gives the ids alone, sparing the caller the variable-sized LINECALLINFO that
// TSPI_lineGetCallInfo fills.
LONG TSPIAPI TSPI_lineGetCallIDs(HDRVCALL hdCall, LPDWORD lpdwAddressID, LPDWORD lpdwCallID,
                                 LPDWORD lpdwRelatedCallID);
// The variable-sized structures share one protocol: the caller sets dwTotalSize, the provider
// writes dwNeededSize and dwUsedSize and drops the variable parts that do not fit. With a total of
// 300 and 420 needed, the call can succeed with dwNeededSize = 420, and the caller retries with a
// larger block. Members TAPI owns, such as the owner and monitor counts, are left alone.
LONG TSPIAPI TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
LONG TSPIAPI TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
LONG TSPIAPI TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                 LPLINEDEVCAPS lpLineDevCaps);
// The returned block is opaque to TAPI and applications; it goes back unchanged through
// TSPI_lineSetDevConfig or is edited by TUISPI_lineConfigDialogEdit. Changing its format affects
// blocks that applications have stored.
LONG TSPIAPI TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig,
                                   LPCWSTR lpszDeviceClass);
LONG TSPIAPI TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                     LPLINEEXTENSIONID lpExtensionID);
LONG TSPIAPI TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
// dwSelect says which of hdLine, dwAddressID and hdCall identifies the object, and the remaining
// ones may hold no usable value. If the device class yields a handle, it must be made valid in
// hTargetProcess, because the application is not the calling process.
LONG TSPIAPI TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                            LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess);
LONG TSPIAPI TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus);
LONG TSPIAPI TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
LONG TSPIAPI TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
// *lphdCall must be written before success is reported, since TAPI uses that handle from then on.
// After a failure, immediate or asynchronous, TAPI treats the call as nonexistent and sends no
// TSPI_lineCloseCall for it. Null lpCallParams ask for a default voice call.
LONG TSPIAPI TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                               LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                               LPLINECALLPARAMS const lpCallParams);
// Replaces the previous setting; a dwDigitModes of 0 turns digit monitoring off.
LONG TSPIAPI TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes);
LONG TSPIAPI TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes);
// dwToneListID comes back in the tone events, letting TAPI tell which request a detected tone
// belongs to. A null lpToneList stops tone monitoring.
LONG TSPIAPI TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID,
                                   LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries);
// Agrees on a version of the provider's private extensions. TSPI_lineSelectExtVersion then puts
// that version into force on an open line.
LONG TSPIAPI TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                          DWORD dwHighVersion, LPDWORD lpdwExtVersion);
// Picks the highest version both sides support, major number in the high word. If TAPI offers
// 0x00010003 to 0x00030000 and the provider goes up to 0x00020001, the answer is 0x00020001. It is
// also called before any device exists, with a special dwDeviceID, so it must work before
// TSPI_providerInit.
LONG TSPIAPI TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion,
                                           DWORD dwHighVersion, LPDWORD lpdwTSPIVersion);
// The two sides swap handles: the provider stores htLine and lpfnEventProc for its later events
// and returns its own handle in *lphdLine, which TAPI passes to the functions taking hdLine.
// dwTSPIVersion is the version already negotiated for this device.
LONG TSPIAPI TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                           DWORD dwTSPIVersion, LINEEVENT lpfnEventProc);
// Directed parking reads the target from lpszDirAddress; in the nondirected mode the switch picks
// the spot and the provider writes its address to lpNonDirAddress before completing.
LONG TSPIAPI TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode,
                           LPCWSTR lpszDirAddress, LPVARSTRING lpNonDirAddress);
// lpszDestAddress names the ringing address for a directed pickup and lpszGroupID the group for a
// group pickup.
LONG TSPIAPI TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                             HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                             LPCWSTR lpszGroupID);
LONG TSPIAPI TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                             HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                             LPLINECALLPARAMS const lpCallParams);
LONG TSPIAPI TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                               DWORD dwCountryCode);
LONG TSPIAPI TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPIAPI TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPIAPI TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
// Changes which private extensions the open line follows; version 0 cancels an earlier selection.
LONG TSPIAPI TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion);
LONG TSPIAPI TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                       LPCSTR lpsUserUserInfo, DWORD dwSize);
// Synchronous and 32 bits wide, so a pointer does not fit in a 64-bit build.
LONG TSPIAPI TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific);
LONG TSPIAPI TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpCallData,
                                  DWORD dwSize);
LONG TSPIAPI TSPI_lineSetCallHubTracking(HDRVLINE hdLine, LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
LONG TSPIAPI TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode,
                                    DWORD dwMinRate, DWORD dwMaxRate,
                                    LPLINEDIALPARAMS const lpDialParams);
// Two independent flow specifications, one per direction, each a pointer followed by its size in
// bytes.
LONG TSPIAPI TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                              LPVOID lpSendingFlowspec, DWORD dwSendingFlowspecSize,
                                              LPVOID lpReceivingFlowspec,
                                              DWORD dwReceivingFlowspecSize);
LONG TSPIAPI TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                       DWORD dwTreatment);
// Names a dialing location by permanent id, the same number as dwPermanentLocationID in
// LINELOCATIONENTRY. It has no line parameter: the location applies to the provider as a whole.
LONG TSPIAPI TSPI_lineSetCurrentLocation(DWORD dwLocation);
// Sets the media modes to look for on new inbound calls, as one combined mask that replaces the
// previous one.
LONG TSPIAPI TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
LONG TSPIAPI TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize,
                                   LPCWSTR lpszDeviceClass);
// dwStatusToChange is a bit mask and fStatus turns the named bits on or off together, so setting
// one bit and clearing another takes two calls.
LONG TSPIAPI TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                       DWORD dwStatusToChange, DWORD fStatus);
// Four list and count pairs, each count belonging to the list before it. As in TSPI_lineGetID,
// dwSelect tells which of line, address and call is meant.
LONG TSPIAPI TSPI_lineSetMediaControl(
    HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
    LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
    LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
    LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
    LPLINEMEDIACONTROLCALLSTATE const lpCallStateList, DWORD dwCallStateNumEntries);
LONG TSPIAPI TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode);
// A filter on the status events TAPI wants for this line; the new masks replace the old ones.
LONG TSPIAPI TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates);
LONG TSPIAPI TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                  HDRVCALL hdCall, DWORD dwSelect, DWORD dwTerminalModes,
                                  DWORD dwTerminalID, DWORD bEnable);
// Creates up to two calls at once: the conference itself and the consultation call for the next
// party, each with a TAPI handle coming in and a provider handle going out. With a null hdCall
// there is no first party yet and hdLine says where to create the conference.
LONG TSPIAPI TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine,
                                      HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                                      HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                      DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);
// hdCall stays the call to be transferred, while the new consultation call reaches the
// destination. TSPI_lineCompleteTransfer later joins the two.
LONG TSPIAPI TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                    HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                    LPLINECALLPARAMS const lpCallParams);
LONG TSPIAPI TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                               HDRVCALL hdHeldCall);
// dwCompletionID is the value TSPI_lineCompleteCall returned, and it is looked up on the line
// because the original call may be gone.
LONG TSPIAPI TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                     DWORD dwCompletionID);
LONG TSPIAPI TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPIAPI TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                             HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress);

// Media service providers (TAPI 3.0).
LONG TSPIAPI TSPI_lineCreateMSPInstance(HDRVLINE hdLine, DWORD dwAddressID, HTAPIMSPLINE htMSPLine,
                                        LPHDRVMSPLINE lphdMSPLine);
// Ends the instance whose handle TSPI_lineCreateMSPInstance returned in *lphdMSPLine.
LONG TSPIAPI TSPI_lineCloseMSPInstance(HDRVMSPLINE hdMSPLine);
// Takes a device id, so it can be answered without an open line; *pCLSID receives the class of the
// media service provider object.
LONG TSPIAPI TSPI_lineMSPIdentify(DWORD dwDeviceID, GUID* pCLSID);
LONG TSPIAPI TSPI_lineReceiveMSPData(HDRVLINE hdLine, HDRVCALL hdCall, HDRVMSPLINE hdMSPLine,
                                     LPVOID pBuffer, DWORD dwSize);

// ACD agent operations. They are no TAPI-defined TSPI functions: the provider exports them
// under their stdcall-decorated names, and its agent-proxy thread calls the same bodies.
// Each finds the line by device id and the address by id; the Get functions ignore
// dwRequestID.
LONG TSPIAPI TSPI_lineSetAgentGroup(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    LPLINEAGENTGROUPLIST lpAgentGroupList);
LONG TSPIAPI TSPI_lineSetAgentState(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    DWORD dwAgentState, DWORD dwNextAgentState);
// dwActivityID is one of the ids listed by TSPI_lineGetAgentActivityList for the same address.
LONG TSPIAPI TSPI_lineSetAgentActivity(DRV_REQUESTID dwRequestID, DWORD dwDeviceID,
                                       DWORD dwAddressID, DWORD dwActivityID);
LONG TSPIAPI TSPI_lineGetAgentStatus(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                     LPLINEAGENTSTATUS lpAgentStatus);
LONG TSPIAPI TSPI_lineGetAgentCaps(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                   LPLINEAGENTCAPS lpAgentCaps);
LONG TSPIAPI TSPI_lineGetAgentActivityList(DRV_REQUESTID dwRequestID, DWORD dwDeviceID,
                                           DWORD dwAddressID,
                                           LPLINEAGENTACTIVITYLIST lpAgentActivityList);
// Fills the same structure type that TSPI_lineSetAgentGroup takes, so entries can be copied from
// one call to the other.
LONG TSPIAPI TSPI_lineGetAgentGroupList(DRV_REQUESTID dwRequestID, DWORD dwDeviceID,
                                        DWORD dwAddressID, LPLINEAGENTGROUPLIST lpAgentGroupList);
// dwAgentExtensionIDIndex is a position in the extension id array reported in LINEAGENTCAPS, not
// an id itself; reordering that array changes what a given index means.
LONG TSPIAPI TSPI_lineAgentSpecific(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    DWORD dwAgentExtensionIDIndex, LPVOID lpParams, DWORD dwSize);

// ---- phone devices -----------------------------------------------------------------------
LONG TSPIAPI TSPI_phoneClose(HDRVPHONE hdPhone);
LONG TSPIAPI TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams,
                                   DWORD dwSize);
// Synchronous, like the other phone Get functions; the phone Set functions take a request id,
// except TSPI_phoneSetStatusMessages.
LONG TSPIAPI TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID,
                                     LPPHONEBUTTONINFO lpButtonInfo);
LONG TSPIAPI TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize);
LONG TSPIAPI TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                  LPPHONECAPS lpPhoneCaps);
LONG TSPIAPI TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING lpDisplay);
LONG TSPIAPI TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                      LPPHONEEXTENSIONID lpExtensionID);
// dwHookSwitchDev names a single device, such as handset or speaker. Gain runs from 0 to 0xFFFF,
// the scale volumes use too.
LONG TSPIAPI TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain);
LONG TSPIAPI TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs);
LONG TSPIAPI TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
LONG TSPIAPI TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                             HANDLE hTargetProcess);
LONG TSPIAPI TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode);
LONG TSPIAPI TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume);
LONG TSPIAPI TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus);
LONG TSPIAPI TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume);
LONG TSPIAPI TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                           DWORD dwLowVersion, DWORD dwHighVersion,
                                           LPDWORD lpdwExtVersion);
LONG TSPIAPI TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion,
                                            DWORD dwHighVersion, LPDWORD lpdwTSPIVersion);
// Works as TSPI_lineOpen does, but events go out through a PHONEEVENT, which has no call
// parameter.
LONG TSPIAPI TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone,
                            DWORD dwTSPIVersion, PHONEEVENT lpfnEventProc);
LONG TSPIAPI TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion);
LONG TSPIAPI TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                     DWORD dwButtonLampID, LPPHONEBUTTONINFO const lpButtonInfo);
LONG TSPIAPI TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID,
                               LPVOID const lpData, DWORD dwSize);
// Writes from the given row and column. The length of the text comes from dwSize, not from a
// terminator.
LONG TSPIAPI TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow,
                                  DWORD dwColumn, LPCWSTR lpsDisplay, DWORD dwSize);
LONG TSPIAPI TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev,
                               DWORD dwGain);
// Unlike the gain and volume functions this takes a mask: the devices named in dwHookSwitchDevs
// are put into the same mode by one request.
LONG TSPIAPI TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                     DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode);
LONG TSPIAPI TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                               DWORD dwLampMode);
LONG TSPIAPI TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode,
                               DWORD dwVolume);
// Three filters for later events. Button events depend on both the mode mask and the state mask,
// so a zero in either silences them.
LONG TSPIAPI TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates,
                                         DWORD dwButtonModes, DWORD dwButtonStates);
LONG TSPIAPI TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                 DWORD dwHookSwitchDev, DWORD dwVolume);

// ---- the provider ------------------------------------------------------------------------
LONG TSPIAPI TSPI_providerCheckForNewUser(DWORD dwPermanentProviderID);
LONG TSPIAPI TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID);
// Second half of adding a line at run time: the provider announces the line with a temporary id of
// its own, and TAPI answers here, pairing that dwTempID with the final dwDeviceID.
LONG TSPIAPI TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
LONG TSPIAPI TSPI_providerCreatePhoneDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
// Runs before TSPI_providerInit and reports how many devices there are. The provider keeps
// hProvider and the two callbacks, since it needs them to announce devices that appear later.
LONG TSPIAPI TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                      LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                      LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc);
// The last call for a dialog, made after it has ended; hdDlgInst may be released here and not
// earlier.
LONG TSPIAPI TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst);
// Receives what the UI library sends through its TUISPIDLLCALLBACK. lpParams is also the reply
// buffer, dwSize bytes long, so an answer must fit in the space of the request.
LONG TSPIAPI TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType,
                                            LPVOID lpParams, DWORD dwSize);
// Device ids follow from the bases: with dwLineDeviceIDBase 3 and dwNumLines 2, the provider's
// lines are 3 and 4. Subtracting the base gives its own index. The bases may differ at the next
// start, so device ids must not be stored. lpfnCompletionProc is kept for reporting asynchronous
// results.
LONG TSPIAPI TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID,
                               DWORD dwLineDeviceIDBase, DWORD dwPhoneDeviceIDBase,
                               DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                               ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions);
// The owner window comes first and the provider id second, the reverse of PFN_lineRemoveProvider;
// swapping them is easy when forwarding one to the other.
LONG TSPIAPI TSPI_providerInstall(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPIAPI TSPI_providerRemove(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPIAPI TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID);
// Has no size parameter: TAPI supplies room for MAX_PATH wide characters and the name must fit,
// terminator included. The TUISPI functions are then looked up in the library named here.
LONG TSPIAPI TSPI_providerUIIdentify(LPWSTR lpszUIDLLName);

// ---- the provider's UI library -----------------------------------------------------------
LONG TSPIAPI TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                     HWND hwndOwner, LPCWSTR lpszDeviceClass);
// Edits a configuration without applying it: the block comes in as lpDeviceConfigIn and the
// changed one goes out in lpDeviceConfigOut. It takes effect when passed to TSPI_lineSetDevConfig.
LONG TSPIAPI TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                         HWND hwndOwner, LPCWSTR lpszDeviceClass,
                                         LPVOID const lpDeviceConfigIn, DWORD dwSize,
                                         LPVARSTRING lpDeviceConfigOut);
LONG TSPIAPI TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                      HWND hwndOwner, LPCWSTR lpszDeviceClass);
// The UI library is loaded on the application's side and shares no globals with the provider in
// TAPI's service. Settings go through lpfnUIDLLCallback, valid during this call, and arrive in
// TSPI_providerGenericDialogData.
LONG TSPIAPI TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                   DWORD dwPermanentProviderID);
LONG TSPIAPI TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                    DWORD dwPermanentProviderID);
LONG TSPIAPI TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                   DWORD dwPermanentProviderID);
// Runs the dialog asked for by LINE_CREATEDIALOGINSTANCE and returns when it closes. lpParams is
// that message's data block. The dialog must set hEvent once it can take data, because TAPI holds
// back TUISPI_providerGenericDialogData until then.
LONG TSPIAPI TUISPI_providerGenericDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback,
                                          HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams,
                                          DWORD dwSize, HANDLE hEvent);
// Arrives on a different thread from the one running the dialog, so htDlgInst is what links the
// data to the right window.
LONG TSPIAPI TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams,
                                              DWORD dwSize);

}  // extern "C"
