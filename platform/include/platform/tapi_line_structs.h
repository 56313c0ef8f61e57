// TAPI line structures, in TAPI's field order and byte packing.
//
// Most of them are variable-size: a fixed part (what sizeof gives) followed by texts and
// blocks that dwXxxSize/dwXxxOffset pairs locate, offsets counted from the start of the
// structure. A structure grew at the end with each interface version, and a provider fills
// only the fixed part of the version it negotiated; the asserts below pin both the full size
// and the offset where each version's additions begin.
#pragma once

#include <cstddef>

#include "platform/tapi_line_constants.h"
#include "platform/types.h"

// TAPI's layout has no padding; every member sits at a multiple of 4, so packing to 4 gives the
// same layout while members keep the alignment that lets code take their address.
#pragma pack(push, 4)

// ---- building blocks --------------------------------------------------------------------
struct VARSTRING {
  // The caller sets dwTotalSize to its buffer size before the call. The filler reports in
  // dwNeededSize what the complete data would take and in dwUsedSize what it wrote, so a needed
  // size above the total means a retry with a larger buffer.
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwStringFormat;
  // A size in bytes, not characters: five wide characters with their terminator take 12.
  // dwStringFormat has to be checked before the bytes are read as text.
  DWORD dwStringSize;
  DWORD dwStringOffset;
};
using LPVARSTRING = VARSTRING*;
static_assert(sizeof(VARSTRING) == 24);

// Embedded by value in the line capabilities (three times), the call parameters and the call
// information, so a change of size here shifts the later fields in those structures. The times are
// in milliseconds.
struct LINEDIALPARAMS {
  DWORD dwDialPause;
  DWORD dwDialSpeed;
  DWORD dwDigitDuration;
  DWORD dwWaitForDialtone;
};
using LPLINEDIALPARAMS = LINEDIALPARAMS*;
static_assert(sizeof(LINEDIALPARAMS) == 16);

// The four parts form one 128-bit identifier and have to be compared together; a match in one part
// says nothing.
struct LINEEXTENSIONID {
  DWORD dwExtensionID0;
  DWORD dwExtensionID1;
  DWORD dwExtensionID2;
  DWORD dwExtensionID3;
};
using LPLINEEXTENSIONID = LINEEXTENSIONID*;
static_assert(sizeof(LINEEXTENSIONID) == 16);

// Element of the array that LINEDEVCAPS locates with dwTerminalCapsSize and dwTerminalCapsOffset,
// indexed by terminal ID. Four terminals take 4 * 12 = 48 bytes.
struct LINETERMCAPS {
  DWORD dwTermDev;
  DWORD dwTermModes;
  DWORD dwTermSharing;
};
using LPLINETERMCAPS = LINETERMCAPS*;
static_assert(sizeof(LINETERMCAPS) == 12);

// Element of the list in LINEADDRESSCAPS, where dwNumCallTreatments gives the count. The name lies
// outside the entry, which keeps the stride at 12 bytes.
struct LINECALLTREATMENTENTRY {
  DWORD dwCallTreatmentID;
  DWORD dwCallTreatmentNameSize;
  DWORD dwCallTreatmentNameOffset;
};
using LPLINECALLTREATMENTENTRY = LINECALLTREATMENTENTRY*;
static_assert(sizeof(LINECALLTREATMENTENTRY) == 12);

// ---- line device ------------------------------------------------------------------------
struct LINEDEVCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwSwitchInfoSize;
  DWORD dwSwitchInfoOffset;
  DWORD dwPermanentLineID;
  DWORD dwLineNameSize;
  DWORD dwLineNameOffset;
  DWORD dwStringFormat;
  DWORD dwAddressModes;
  DWORD dwNumAddresses;
  DWORD dwBearerModes;
  DWORD dwMaxRate;
  DWORD dwMediaModes;
  DWORD dwGenerateToneModes;
  DWORD dwGenerateToneMaxNumFreq;
  DWORD dwGenerateDigitModes;
  DWORD dwMonitorToneMaxNumFreq;
  DWORD dwMonitorToneMaxNumEntries;
  DWORD dwMonitorDigitModes;
  DWORD dwGatherDigitsMinTimeout;
  DWORD dwGatherDigitsMaxTimeout;
  DWORD dwMedCtlDigitMaxListSize;
  DWORD dwMedCtlMediaMaxListSize;
  DWORD dwMedCtlToneMaxListSize;
  DWORD dwMedCtlCallStateMaxListSize;
  DWORD dwDevCapFlags;
  DWORD dwMaxNumActiveCalls;
  DWORD dwAnswerMode;
  DWORD dwRingModes;
  DWORD dwLineStates;
  DWORD dwUUIAcceptSize;
  DWORD dwUUIAnswerSize;
  DWORD dwUUIMakeCallSize;
  DWORD dwUUIDropSize;
  DWORD dwUUISendUserUserInfoSize;
  DWORD dwUUICallInfoSize;
  // Minimum, maximum and default follow each other as three 16-byte blocks, from offset 156 to
  // 204. They bound and preset the DialParams that a caller passes in LINECALLPARAMS.
  LINEDIALPARAMS MinDialParams;
  LINEDIALPARAMS MaxDialParams;
  LINEDIALPARAMS DefaultDialParams;
  DWORD dwNumTerminals;
  DWORD dwTerminalCapsSize;
  DWORD dwTerminalCapsOffset;
  // Terminal texts are a table with a fixed stride, not a run of separate strings: the text of
  // terminal i starts at dwTerminalTextOffset + i * dwTerminalTextEntrySize. With an entry size of
  // 32, terminal 2 is 64 bytes into the table.
  DWORD dwTerminalTextEntrySize;
  DWORD dwTerminalTextSize;
  DWORD dwTerminalTextOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // 1.4
  DWORD dwLineFeatures;
  // 2.0
  DWORD dwSettableDevStatus;
  // The block holds several class names, one after another, each ending in a null character, with
  // an extra null closing the list. Reading it as a single string yields just the first name.
  DWORD dwDeviceClassesSize;
  DWORD dwDeviceClassesOffset;
  // 2.2
  GUID PermanentLineGuid;
  // 3.0
  DWORD dwAddressTypes;
  GUID ProtocolGuid;
  DWORD dwAvailableTracking;
};
using LPLINEDEVCAPS = LINEDEVCAPS*;
static_assert(sizeof(LINEDEVCAPS) == 292);
// The boundaries give the fixed size for each version: 236 bytes before 1.4, 240 for 1.4, 252 for
// 2.0, 268 for 2.2 and 292 for 3.0. Beyond the negotiated boundary the bytes may already be
// variable data, so check the version before reading a later field.
static_assert(offsetof(LINEDEVCAPS, dwLineFeatures) == 236);
static_assert(offsetof(LINEDEVCAPS, dwSettableDevStatus) == 240);
static_assert(offsetof(LINEDEVCAPS, PermanentLineGuid) == 252);
static_assert(offsetof(LINEDEVCAPS, dwAddressTypes) == 268);

struct LINEDEVSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumOpens;
  DWORD dwOpenMediaModes;
  DWORD dwNumActiveCalls;
  DWORD dwNumOnHoldCalls;
  DWORD dwNumOnHoldPendCalls;
  DWORD dwLineFeatures;
  DWORD dwNumCallCompletions;
  DWORD dwRingMode;
  DWORD dwSignalLevel;
  DWORD dwBatteryLevel;
  DWORD dwRoamMode;
  DWORD dwDevStatusFlags;
  // One DWORD of mode bits per terminal, in the order of terminal IDs, so a line with three
  // terminals has 12 bytes here. The number of terminals comes from LINEDEVCAPS.
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // 2.0
  DWORD dwAvailableMediaModes;
  // The list has one 40-byte LINEAPPINFO per open of the line, with the count in dwNumOpens: two
  // opens give 80 bytes before the texts.
  DWORD dwAppInfoSize;
  DWORD dwAppInfoOffset;
};
using LPLINEDEVSTATUS = LINEDEVSTATUS*;
static_assert(sizeof(LINEDEVSTATUS) == 88);
// Nineteen DWORDs precede the 2.0 additions, hence 76. A provider at an older version fills no
// more than that, and the application list is then absent rather than empty.
static_assert(offsetof(LINEDEVSTATUS, dwAvailableMediaModes) == 76);

// One entry of LINEDEVSTATUS's application list (dwAppInfoSize/dwAppInfoOffset).
struct LINEAPPINFO {
  // The four size and offset pairs point outside the entry, so copying an entry on its own loses
  // its texts.
  DWORD dwMachineNameSize;
  DWORD dwMachineNameOffset;
  DWORD dwUserNameSize;
  DWORD dwUserNameOffset;
  DWORD dwModuleFilenameSize;
  DWORD dwModuleFilenameOffset;
  DWORD dwFriendlyNameSize;
  DWORD dwFriendlyNameOffset;
  DWORD dwMediaModes;
  DWORD dwAddressID;
};
using LPLINEAPPINFO = LINEAPPINFO*;
static_assert(sizeof(LINEAPPINFO) == 40);

// ---- address ----------------------------------------------------------------------------
struct LINEADDRESSCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwLineDeviceID;
  DWORD dwAddressSize;
  DWORD dwAddressOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwAddressSharing;
  DWORD dwAddressStates;
  DWORD dwCallInfoStates;
  DWORD dwCallerIDFlags;
  DWORD dwCalledIDFlags;
  DWORD dwConnectedIDFlags;
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectingIDFlags;
  DWORD dwCallStates;
  DWORD dwDialToneModes;
  DWORD dwBusyModes;
  DWORD dwSpecialInfo;
  DWORD dwDisconnectModes;
  DWORD dwMaxNumActiveCalls;
  DWORD dwMaxNumOnHoldCalls;
  DWORD dwMaxNumOnHoldPendingCalls;
  DWORD dwMaxNumConference;
  DWORD dwMaxNumTransConf;
  DWORD dwAddrCapFlags;
  DWORD dwCallFeatures;
  DWORD dwRemoveFromConfCaps;
  DWORD dwRemoveFromConfState;
  DWORD dwTransferModes;
  DWORD dwParkModes;
  DWORD dwForwardModes;
  DWORD dwMaxForwardEntries;
  DWORD dwMaxSpecificEntries;
  DWORD dwMinFwdNumRings;
  DWORD dwMaxFwdNumRings;
  DWORD dwMaxCallCompletions;
  DWORD dwCallCompletionConds;
  DWORD dwCallCompletionModes;
  // The messages form a fixed-stride table like the terminal texts: message n starts at
  // dwCompletionMsgTextOffset + n * dwCompletionMsgTextEntrySize. With entries of 20 bytes,
  // message 3 is 60 bytes in.
  DWORD dwNumCompletionMessages;
  DWORD dwCompletionMsgTextEntrySize;
  DWORD dwCompletionMsgTextSize;
  DWORD dwCompletionMsgTextOffset;
  // 1.4
  DWORD dwAddressFeatures;
  // 2.0
  DWORD dwPredictiveAutoTransferStates;
  DWORD dwNumCallTreatments;
  DWORD dwCallTreatmentListSize;
  DWORD dwCallTreatmentListOffset;
  DWORD dwDeviceClassesSize;
  DWORD dwDeviceClassesOffset;
  DWORD dwMaxCallDataSize;
  // A second feature mask next to dwCallFeatures, with bits of its own. The two must be kept and
  // tested separately, because equal bit values mean different features; LINECALLSTATUS repeats
  // this pair.
  DWORD dwCallFeatures2;
  DWORD dwMaxNoAnswerTimeout;
  DWORD dwConnectedModes;
  DWORD dwOfferingModes;
  DWORD dwAvailableMediaModes;
};
using LPLINEADDRESSCAPS = LINEADDRESSCAPS*;
static_assert(sizeof(LINEADDRESSCAPS) == 228);
static_assert(offsetof(LINEADDRESSCAPS, dwAddressFeatures) == 176);
static_assert(offsetof(LINEADDRESSCAPS, dwPredictiveAutoTransferStates) == 180);

// Nothing was added to this structure after its first fields, so its fixed part is 64 bytes
// whichever version was negotiated.
struct LINEADDRESSSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumInUse;
  DWORD dwNumActiveCalls;
  DWORD dwNumOnHoldCalls;
  DWORD dwNumOnHoldPendCalls;
  DWORD dwAddressFeatures;
  DWORD dwNumRingsNoAnswer;
  // Count of LINEFORWARD records in the block that follows. dwForwardSize is the size in bytes, so
  // the two are not interchangeable.
  DWORD dwForwardNumEntries;
  DWORD dwForwardSize;
  DWORD dwForwardOffset;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
};
using LPLINEADDRESSSTATUS = LINEADDRESSSTATUS*;
static_assert(sizeof(LINEADDRESSSTATUS) == 64);

// ---- forwarding -------------------------------------------------------------------------
struct LINEFORWARD {
  // Used both in LINEFORWARDLIST and in the forwarding block of LINEADDRESSSTATUS. The address
  // offsets count from the start of that containing structure, so moving an entry into another
  // container requires recomputing them.
  DWORD dwForwardMode;
  DWORD dwCallerAddressSize;
  DWORD dwCallerAddressOffset;
  DWORD dwDestCountryCode;
  DWORD dwDestAddressSize;
  DWORD dwDestAddressOffset;
};
using LPLINEFORWARD = LINEFORWARD*;
static_assert(sizeof(LINEFORWARD) == 24);

// dwNumEntries entries follow in place of ForwardList[1]; the address texts follow those.
struct LINEFORWARDLIST {
  // The entries themselves end at 8 + 24 * dwNumEntries, which is 80 for three. sizeof already
  // includes one entry, so adding all of them to it counts one twice.
  DWORD dwTotalSize;
  DWORD dwNumEntries;
  LINEFORWARD ForwardList[1];
};
using LPLINEFORWARDLIST = LINEFORWARDLIST*;
static_assert(sizeof(LINEFORWARDLIST) == 8 + sizeof(LINEFORWARD));

// ---- calls ------------------------------------------------------------------------------
struct LINECALLPARAMS {
  // This structure is input, so it has only the total size and no needed or used counterpart. That
  // total covers the fixed part and the variable data behind it.
  DWORD dwTotalSize;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  DWORD dwMediaMode;
  DWORD dwCallParamFlags;
  DWORD dwAddressMode;
  DWORD dwAddressID;
  LINEDIALPARAMS DialParams;
  // A pair with size 0 means that the item is not given. In that case the offset must not be
  // followed.
  DWORD dwOrigAddressSize;
  DWORD dwOrigAddressOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // 2.0
  DWORD dwPredictiveAutoTransferStates;
  DWORD dwTargetAddressSize;
  DWORD dwTargetAddressOffset;
  DWORD dwSendingFlowspecSize;
  DWORD dwSendingFlowspecOffset;
  DWORD dwReceivingFlowspecSize;
  DWORD dwReceivingFlowspecOffset;
  DWORD dwDeviceClassSize;
  DWORD dwDeviceClassOffset;
  DWORD dwDeviceConfigSize;
  DWORD dwDeviceConfigOffset;
  DWORD dwCallDataSize;
  DWORD dwCallDataOffset;
  DWORD dwNoAnswerTimeout;
  DWORD dwCallingPartyIDSize;
  DWORD dwCallingPartyIDOffset;
  // 3.0
  DWORD dwAddressType;
};
using LPLINECALLPARAMS = LINECALLPARAMS*;
static_assert(sizeof(LINECALLPARAMS) == 180);
// Eight DWORDs, the 16-byte dial parameters and sixteen more DWORDs make 112. The 2.0 block adds
// 64 bytes, which puts the 3.0 field at 176. Inserting a field anywhere but at the end would break
// these positions.
static_assert(offsetof(LINECALLPARAMS, dwPredictiveAutoTransferStates) == 112);
static_assert(offsetof(LINECALLPARAMS, dwAddressType) == 176);

struct LINECALLINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  // TAPI's own 32-bit line handle, filled in by TAPI; the provider only carries it along.
  // It is not the pointer-sized HLINE of the application side.
  DWORD hLine;
  DWORD dwLineDeviceID;
  DWORD dwAddressID;
  DWORD dwBearerMode;
  DWORD dwRate;
  DWORD dwMediaMode;
  DWORD dwAppSpecific;
  DWORD dwCallID;
  DWORD dwRelatedCallID;
  DWORD dwCallParamFlags;
  DWORD dwCallStates;
  DWORD dwMonitorDigitModes;
  DWORD dwMonitorMediaModes;
  // Stored by value at offset 64, after sixteen DWORDs, so it belongs to the fixed part and needs
  // no offset to reach.
  LINEDIALPARAMS DialParams;
  DWORD dwOrigin;
  DWORD dwReason;
  DWORD dwCompletionID;
  DWORD dwNumOwners;
  DWORD dwNumMonitors;
  DWORD dwCountryCode;
  DWORD dwTrunk;
  // The first of five parties described by the same five DWORDs: flags, number size and offset,
  // name size and offset. The flags tell which of the number and name are usable, so test them
  // before following an offset. Successive parties are 20 bytes apart.
  DWORD dwCallerIDFlags;
  DWORD dwCallerIDSize;
  DWORD dwCallerIDOffset;
  DWORD dwCallerIDNameSize;
  DWORD dwCallerIDNameOffset;
  DWORD dwCalledIDFlags;
  DWORD dwCalledIDSize;
  DWORD dwCalledIDOffset;
  DWORD dwCalledIDNameSize;
  DWORD dwCalledIDNameOffset;
  DWORD dwConnectedIDFlags;
  DWORD dwConnectedIDSize;
  DWORD dwConnectedIDOffset;
  DWORD dwConnectedIDNameSize;
  DWORD dwConnectedIDNameOffset;
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectionIDSize;
  DWORD dwRedirectionIDOffset;
  DWORD dwRedirectionIDNameSize;
  DWORD dwRedirectionIDNameOffset;
  DWORD dwRedirectingIDFlags;
  DWORD dwRedirectingIDSize;
  DWORD dwRedirectingIDOffset;
  DWORD dwRedirectingIDNameSize;
  DWORD dwRedirectingIDNameOffset;
  DWORD dwAppNameSize;
  DWORD dwAppNameOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwDisplaySize;
  DWORD dwDisplayOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwChargingInfoSize;
  DWORD dwChargingInfoOffset;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // 2.0
  DWORD dwCallTreatment;
  DWORD dwCallDataSize;
  DWORD dwCallDataOffset;
  DWORD dwSendingFlowspecSize;
  DWORD dwSendingFlowspecOffset;
  DWORD dwReceivingFlowspecSize;
  DWORD dwReceivingFlowspecOffset;
  // 3.0
  DWORD dwCallerIDAddressType;
  // The address types come in the same party order as the ID blocks above, but stand apart from
  // them because 3.0 could add fields only at the end.
  DWORD dwCalledIDAddressType;
  DWORD dwConnectedIDAddressType;
  DWORD dwRedirectionIDAddressType;
  DWORD dwRedirectingIDAddressType;
};
using LPLINECALLINFO = LINECALLINFO*;
static_assert(sizeof(LINECALLINFO) == 344);
static_assert(offsetof(LINECALLINFO, dwCallTreatment) == 296);
static_assert(offsetof(LINECALLINFO, dwCallerIDAddressType) == 324);

struct LINECALLSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwCallState;
  // Its meaning depends on dwCallState: the same number stands for different things in, say, a
  // busy and a disconnected call, so the two fields have to be read together.
  DWORD dwCallStateMode;
  DWORD dwCallPrivilege;
  DWORD dwCallFeatures;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // 2.0
  DWORD dwCallFeatures2;
  // A 16-byte SYSTEMTIME stored in place at offset 40, which brings the structure to 56. It exists
  // from 2.0 on; at an older version the fixed part stops at 36.
  SYSTEMTIME tStateEntryTime;
};
using LPLINECALLSTATUS = LINECALLSTATUS*;
static_assert(sizeof(LINECALLSTATUS) == 56);
static_assert(offsetof(LINECALLSTATUS, dwCallFeatures2) == 36);

// The call handles (32-bit each) follow at dwCallsOffset.
struct LINECALLLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  // Number of handles, not bytes: with three calls this is 3 and dwCallsSize is 12.
  DWORD dwCallsNumEntries;
  DWORD dwCallsSize;
  DWORD dwCallsOffset;
};
using LPLINECALLLIST = LINECALLLIST*;
static_assert(sizeof(LINECALLLIST) == 24);

// There is no offset pair here, so the result fits in the 20-byte fixed part. dwAvailableTracking
// is what may be chosen and dwCurrentTracking what is in force.
struct LINECALLHUBTRACKINGINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwAvailableTracking;
  DWORD dwCurrentTracking;
};
using LPLINECALLHUBTRACKINGINFO = LINECALLHUBTRACKINGINFO*;
static_assert(sizeof(LINECALLHUBTRACKINGINFO) == 20);

// ---- tones and media control ------------------------------------------------------------
struct LINEGENERATETONE {
  // One component of a custom tone, which may be an array of these; dwGenerateToneMaxNumFreq in
  // LINEDEVCAPS limits how many. The cadence times are in milliseconds.
  DWORD dwFrequency;
  DWORD dwCadenceOn;
  DWORD dwCadenceOff;
  DWORD dwVolume;
};
using LPLINEGENERATETONE = LINEGENERATETONE*;
static_assert(sizeof(LINEGENERATETONE) == 16);

struct LINEMONITORTONE {
  // An application-chosen tag that comes back when the tone is detected, which is how several
  // monitored tones are told apart. Unused frequency fields are set to 0.
  DWORD dwAppSpecific;
  DWORD dwDuration;
  DWORD dwFrequency1;
  DWORD dwFrequency2;
  DWORD dwFrequency3;
};
using LPLINEMONITORTONE = LINEMONITORTONE*;
static_assert(sizeof(LINEMONITORTONE) == 20);

// Element of the digit list for media control; dwMedCtlDigitMaxListSize in LINEDEVCAPS limits its
// length, and the media, tone and call state lists have matching limits there.
struct LINEMEDIACONTROLDIGIT {
  DWORD dwDigit;
  DWORD dwDigitModes;
  DWORD dwMediaControl;
};
using LPLINEMEDIACONTROLDIGIT = LINEMEDIACONTROLDIGIT*;
static_assert(sizeof(LINEMEDIACONTROLDIGIT) == 12);

struct LINEMEDIACONTROLMEDIA {
  DWORD dwMediaModes;
  DWORD dwDuration;
  DWORD dwMediaControl;
};
using LPLINEMEDIACONTROLMEDIA = LINEMEDIACONTROLMEDIA*;
static_assert(sizeof(LINEMEDIACONTROLMEDIA) == 12);

// Begins with the same five fields as LINEMONITORTONE, 20 bytes, and adds the action to take on
// detection. The 24-byte stride means an array of one cannot be passed as an array of the other.
struct LINEMEDIACONTROLTONE {
  DWORD dwAppSpecific;
  DWORD dwDuration;
  DWORD dwFrequency1;
  DWORD dwFrequency2;
  DWORD dwFrequency3;
  DWORD dwMediaControl;
};
using LPLINEMEDIACONTROLTONE = LINEMEDIACONTROLTONE*;
static_assert(sizeof(LINEMEDIACONTROLTONE) == 24);

// dwCallStates is a mask, so one entry can attach the same action to several call states.
struct LINEMEDIACONTROLCALLSTATE {
  DWORD dwCallStates;
  DWORD dwMediaControl;
};
using LPLINEMEDIACONTROLCALLSTATE = LINEMEDIACONTROLCALLSTATE*;
static_assert(sizeof(LINEMEDIACONTROLCALLSTATE) == 8);

// ---- providers --------------------------------------------------------------------------
// dwNumProviders LINEPROVIDERENTRY records follow at dwProviderListOffset.
struct LINEPROVIDERLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumProviders;
  // A byte count: three providers take 3 * 12 = 36 bytes. The file names lie outside these
  // records, so this size alone does not give the end of the data.
  DWORD dwProviderListSize;
  DWORD dwProviderListOffset;
};
using LPLINEPROVIDERLIST = LINEPROVIDERLIST*;
static_assert(sizeof(LINEPROVIDERLIST) == 24);

// The file name offset counts from the start of the LINEPROVIDERLIST.
struct LINEPROVIDERENTRY {
  DWORD dwPermanentProviderID;
  DWORD dwProviderFilenameSize;
  DWORD dwProviderFilenameOffset;
};
using LPLINEPROVIDERENTRY = LINEPROVIDERENTRY*;
static_assert(sizeof(LINEPROVIDERENTRY) == 12);

// ---- application side: initialisation, messages, assisted telephony ----------------------
// These carry pointer-sized members, so their size follows the platform's pointer width.
struct LINEINITIALIZEEXPARAMS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwOptions;
  // One slot serves both notification methods, and dwOptions tells which handle it holds. Reading
  // it without checking the option may take an event for a completion port.
  union {
    HANDLE hEvent;
    HANDLE hCompletionPort;
  } Handles;
  DWORD dwCompletionKey;
};
using LPLINEINITIALIZEEXPARAMS = LINEINITIALIZEEXPARAMS*;
// With 8-byte handles this is 16 + 8 + 4 = 28. Natural alignment would pad it to 32, so the
// assertion also guards the packing.
static_assert(sizeof(LINEINITIALIZEEXPARAMS) == 20 + sizeof(HANDLE));

struct LINEMESSAGE {
  // The device handle stays 32 bits wide while the callback instance and parameters follow the
  // pointer width, so a message takes 40 bytes in a 64-bit process and 24 in a 32-bit one. It
  // cannot be passed unchanged between the two.
  DWORD hDevice;
  DWORD dwMessageID;
  DWORD_PTR dwCallbackInstance;
  DWORD_PTR dwParam1;
  DWORD_PTR dwParam2;
  DWORD_PTR dwParam3;
};
using LPLINEMESSAGE = LINEMESSAGE*;
static_assert(sizeof(LINEMESSAGE) == 8 + 4 * sizeof(DWORD_PTR));

// The texts are fixed arrays inside the structure, without sizes or offsets, so a copy is complete
// in itself. A text longer than its array, terminator included, has no room.
struct LINEREQMAKECALLA {
  char szDestAddress[TAPIMAXDESTADDRESSSIZE];
  char szAppName[TAPIMAXAPPNAMESIZE];
  char szCalledParty[TAPIMAXCALLEDPARTYSIZE];
  char szComment[TAPIMAXCOMMENTSIZE];
};
using LPLINEREQMAKECALLA = LINEREQMAKECALLA*;
static_assert(sizeof(LINEREQMAKECALLA) == 240);

struct LINEREQMAKECALLW {
  WCHAR szDestAddress[TAPIMAXDESTADDRESSSIZE];
  WCHAR szAppName[TAPIMAXAPPNAMESIZE];
  WCHAR szCalledParty[TAPIMAXCALLEDPARTYSIZE];
  WCHAR szComment[TAPIMAXCOMMENTSIZE];
};
using LPLINEREQMAKECALLW = LINEREQMAKECALLW*;
// The array limits count characters, so the wide form takes twice the 240 bytes of the narrow one.
// This holds only with a 2-byte WCHAR; a 4-byte type would give 960 and stop the build here.
static_assert(sizeof(LINEREQMAKECALLW) == 480);

// The system is built for wide text.
using LINEREQMAKECALL = LINEREQMAKECALLW;
using LPLINEREQMAKECALL = LPLINEREQMAKECALLW;

#pragma pack(pop)
