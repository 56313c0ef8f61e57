// CTSPIPhoneConnection: getters, request makers, what completion changes, and the state
// operations a derived phone drives.
#include <cstring>

#include "device.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/diag.h"
#include "provider.h"
#include "rt_phone.h"
#include "tracelog.h"

namespace {
// The order matters: a position in this array is also the index into each of the tables below, so
// a change here must be made in all of them.
constexpr DWORD kExactDevices[] = {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER,
                                   PHONEHOOKSWITCHDEV_HEADSET};
// Each of these masks covers three feature bits, one per device. A request is turned down at once
// when none of its three is set.
constexpr DWORD kAnyGetGain = 0x38;
constexpr DWORD kAnyGetVolume = 0x3800;
constexpr DWORD kAnyGetHookSwitch = 0x1C0;
constexpr DWORD kAnySetGain = 0xE0000;
constexpr DWORD kAnySetVolume = 0xE000000;
constexpr DWORD kAnySetHookSwitch = 0x700000;
constexpr DWORD kOffHookModes = 0xE;  // MIC, SPEAKER, MICSPEAKER

// The per-device feature or status slot, by the device's position in kExactDevices.
int DeviceIndex(DWORD dwDevice) {
  // Compares for equality, so a combination of two devices gives -1, just as 0 does. Callers must
  // check for -1 before indexing a table.
  for (int i = 0; i < 3; ++i)
    if (kExactDevices[i] == dwDevice) return i;
  return -1;
}
constexpr DWORD kGetGainOf[] = {PHONEFEATURE_GETGAINHANDSET, PHONEFEATURE_GETGAINSPEAKER, PHONEFEATURE_GETGAINHEADSET};
constexpr DWORD kGetVolumeOf[] = {PHONEFEATURE_GETVOLUMEHANDSET, PHONEFEATURE_GETVOLUMESPEAKER,
                                  PHONEFEATURE_GETVOLUMEHEADSET};
// Pointers to members let one function or loop reach the field of whichever device was chosen,
// instead of repeating the code three times.
constexpr DWORD PHONESTATUS::*kGainOf[] = {&PHONESTATUS::dwHandsetGain, &PHONESTATUS::dwSpeakerGain,
                                           &PHONESTATUS::dwHeadsetGain};
constexpr DWORD PHONESTATUS::*kVolumeOf[] = {&PHONESTATUS::dwHandsetVolume, &PHONESTATUS::dwSpeakerVolume,
                                             &PHONESTATUS::dwHeadsetVolume};
constexpr DWORD PHONESTATUS::*kHookOf[] = {&PHONESTATUS::dwHandsetHookSwitchMode,
                                           &PHONESTATUS::dwSpeakerHookSwitchMode,
                                           &PHONESTATUS::dwHeadsetHookSwitchMode};
constexpr DWORD kGainStateOf[] = {PHONESTATE_HANDSETGAIN, PHONESTATE_SPEAKERGAIN, PHONESTATE_HEADSETGAIN};
constexpr DWORD kVolumeStateOf[] = {PHONESTATE_HANDSETVOLUME, PHONESTATE_SPEAKERVOLUME, PHONESTATE_HEADSETVOLUME};
constexpr DWORD kHookStateOf[] = {PHONESTATE_HANDSETHOOKSWITCH, PHONESTATE_SPEAKERHOOKSWITCH,
                                  PHONESTATE_HEADSETHOOKSWITCH};
}  // namespace

// ---- buttons and simple state -----------------------------------------------------------------
PhoneButton* CTSPIPhoneConnection::ButtonAt(DWORD index) const {
  // Takes no lock, so the caller must hold it for as long as it uses the pointer. An index past
  // the end gives null.
  return index < m_arrButtons.size() ? m_arrButtons[index].get() : nullptr;
}

unsigned CTSPIPhoneConnection::GetButtonCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrButtons.size());
}

// The lock is released on return, so the pointer is good only while the button stays in the array.
const PhoneButton* CTSPIPhoneConnection::GetButton(unsigned index) const {
  CObjectLockGuard lock(this);
  return ButtonAt(index);
}

std::u16string CTSPIPhoneConnection::GetDisplayText() const {
  CObjectLockGuard lock(this);
  return m_Display.GetText();
}

// The phone's "tapi/line" device class holds the line's device ID in its first four bytes. That ID
// is looked up at the provider, and the line is returned only if it belongs to the same device as
// this phone.
CTSPILineConnection* CTSPIPhoneConnection::GetAssociatedLine() const {
  CServiceProvider* pSP = CServiceProvider::g_pAppObject;
  DWORD dwLineID = 0;
  {
    CObjectLockGuard lock(this);
    const auto it = GetDeviceClasses().find(u"tapi/line");
    // An entry shorter than a DWORD cannot hold an ID; without this test the memcpy would read
    // past its data.
    if (pSP == nullptr || it == GetDeviceClasses().end() || it->second.GetSize() < sizeof(DWORD)) return nullptr;
    std::memcpy(&dwLineID, it->second.GetData(), sizeof(DWORD));
  }
  // The lookup runs after the block above has released the lock, so this phone is not locked while
  // the provider searches.
  CTSPILineConnection* pLine = pSP->GetConnInfoFromLineDeviceID(dwLineID);
  return pLine != nullptr && pLine->GetDeviceInfo() == GetDeviceInfo() ? pLine : nullptr;
}

// Keeps the rule that the status never offers a feature the capabilities lack. With capabilities
// 0x3 and new features 0x5, 0x4 is missing: the capabilities become 0x7 and the status 0x5.
// Capabilities only gain bits here.
void CTSPIPhoneConnection::SetPhoneFeatures(DWORD dwFeatures) {
  DWORD dwMissing = 0;
  bool fChanged = false;
  {
    CObjectLockGuard lock(this);
    dwMissing = dwFeatures & ~m_PhoneCaps.dwPhoneFeatures;
    m_PhoneCaps.dwPhoneFeatures |= dwMissing;
    fChanged = m_PhoneStatus.dwPhoneFeatures != dwFeatures;
    m_PhoneStatus.dwPhoneFeatures = dwFeatures;
  }
  // The notifications go out after the lock is released, the capabilities first, so that a
  // listener told of the new status already finds its features there.
  if (dwMissing != 0) {
    DebugTrace(TRC_GENERAL, u"PHONECAPS.dwPhoneFeatures missing 0x%lx bit\n", dwMissing);
    OnPhoneCapsChanged();
  }
  if (fChanged) OnPhoneStateChange(PHONESTATE_OTHER, 0);
}

DWORD CTSPIPhoneConnection::SetStatusFlags(DWORD dwStatusFlags) {
  DWORD dwOld = 0;
  {
    CObjectLockGuard lock(this);
    dwOld = m_PhoneStatus.dwStatusFlags;
    m_PhoneStatus.dwStatusFlags = dwStatusFlags;
  }
  // XOR leaves the bits that differ, so setting a flag to the value it already has reports
  // nothing. Changes in flags other than connected and suspended are stored without a report.
  const DWORD dwChanged = dwOld ^ dwStatusFlags;
  if (dwChanged & PHONESTATUSFLAGS_CONNECTED)
    OnPhoneStateChange((dwStatusFlags & PHONESTATUSFLAGS_CONNECTED) ? PHONESTATE_CONNECTED : PHONESTATE_DISCONNECTED);
  if (dwChanged & PHONESTATUSFLAGS_SUSPENDED)
    OnPhoneStateChange((dwStatusFlags & PHONESTATUSFLAGS_SUSPENDED) ? PHONESTATE_SUSPEND : PHONESTATE_RESUME);
  return dwOld;
}

DWORD CTSPIPhoneConnection::SetButtonState(DWORD dwButtonLampID, DWORD dwState) {
  DWORD dwOld = 0, dwMode = 0;
  {
    CObjectLockGuard lock(this);
    PhoneButton* pButton = ButtonAt(dwButtonLampID);
    // The same value can also be a button's real earlier state, so the result alone does not prove
    // that the ID was wrong.
    if (pButton == nullptr) return PHONEBUTTONSTATE_UNAVAIL;
    dwOld = pButton->GetButtonState();
    dwMode = pButton->GetButtonMode();
    pButton->SetButtonState(dwState);
  }
  // Only moves between up and down are reported. A release is held back for a dummy button but a
  // press is not, and changes from or to other states are merely stored.
  const bool fReleased = dwOld == PHONEBUTTONSTATE_DOWN && dwState == PHONEBUTTONSTATE_UP &&
                         dwMode != PHONEBUTTONMODE_DUMMY;
  const bool fPressed = dwOld == PHONEBUTTONSTATE_UP && dwState == PHONEBUTTONSTATE_DOWN;
  if (fReleased || fPressed) OnButtonStateChange(dwButtonLampID, dwMode, dwState);
  return dwOld;
}

// Fills the whole display row by row. Five characters on a display of 1 by 20 leave 15 spaces, and
// text beyond the last cell is dropped. Characters go straight to their cells, so the text must
// not contain nulls or the line feed character, which SetChar asserts against.
void CTSPIPhoneConnection::SetDisplayText(std::u16string_view text) {
  {
    CObjectLockGuard lock(this);
    size_t pos = 0;
    for (int row = 0; row < m_Display.GetRowCount(); ++row)
      for (int col = 0; col < m_Display.GetColumnCount(); ++col)
        m_Display.SetChar(col, row, pos < text.size() ? text[pos++] : u' ');
  }
  OnPhoneStateChange(PHONESTATE_DISPLAY, 0);
}

// nCount counts matches from 1: with 3, the third match is returned. The decrement comes last in
// the condition so that only matching buttons use it up. A count of 0 wraps round to the largest
// value and ends in -1. PHONEBUTTONMODE_DUMMY as the mode accepts any mode.
int CTSPIPhoneConnection::FindButton(DWORD dwFunction, DWORD dwMode, unsigned nCount) const {
  CObjectLockGuard lock(this);
  for (size_t i = 0; i < m_arrButtons.size(); ++i) {
    const PhoneButton& b = *m_arrButtons[i];
    if (b.GetFunction() == dwFunction && (dwMode == PHONEBUTTONMODE_DUMMY || b.GetButtonMode() == dwMode) &&
        --nCount == 0)
      return static_cast<int>(i);
  }
  return -1;
}

const PhoneButton* CTSPIPhoneConnection::FindButtonByFunction(DWORD dwFunction, DWORD dwMode) const {
  const int index = FindButton(dwFunction, dwMode, 1);
  // The lock is free between the search and this call, so GetButton checks the index again and may
  // still return null.
  return index < 0 ? nullptr : GetButton(static_cast<unsigned>(index));
}

const PhoneButton* CTSPIPhoneConnection::FindButtonByText(std::u16string_view text) const {
  CObjectLockGuard lock(this);
  for (const auto& pButton : m_arrButtons)
    if (pButton->GetText() == text) return pButton.get();
  return nullptr;
}

DWORD CTSPIPhoneConnection::GetLampMode(DWORD dwButtonLampID) const {
  CObjectLockGuard lock(this);
  const PhoneButton* pButton = ButtonAt(dwButtonLampID);
  return pButton == nullptr ? PHONELAMPMODE_DUMMY : pButton->GetLampMode();
}

// ---- getters ------------------------------------------------------------------------------------
LONG CTSPIPhoneConnection::CheckHookSwitchDevice(DWORD dwDevice, DWORD dwAnyFeature, DWORD dwDeviceFeature) const {
  // The order of the checks decides the error: an operation offered for no device is unavailable,
  // then a wrong device is named as such, and last comes a valid device that lacks this operation.
  const DWORD dwFeatures = GetPhoneFeatures();
  if ((dwFeatures & dwAnyFeature) == 0) return PHONEERR_OPERATIONUNAVAIL;
  // Rejects bits the phone has no device for, and also combinations, because a getter returns one
  // value and needs exactly one device.
  if ((dwDevice & ~m_PhoneCaps.dwHookSwitchDevs) != 0 || DeviceIndex(dwDevice) < 0) return PHONEERR_INVALHOOKSWITCHDEV;
  if ((dwFeatures & dwDeviceFeature) == 0) return PHONEERR_OPERATIONUNAVAIL;
  return 0;
}

LONG CTSPIPhoneConnection::GetGain(DWORD dwDevice, LPDWORD lpdwGain) {
  CObjectLockGuard lock(this);
  const int i = DeviceIndex(dwDevice);
  // An unknown device gets feature 0 instead of a table entry. The check refuses it, so the index
  // below is used only when it is 0 to 2, and the caller's variable stays untouched on failure.
  const LONG lResult = CheckHookSwitchDevice(dwDevice, kAnyGetGain, i < 0 ? 0 : kGetGainOf[i]);
  if (lResult == 0) *lpdwGain = m_PhoneStatus.*kGainOf[i];
  return lResult;
}

LONG CTSPIPhoneConnection::GetVolume(DWORD dwDevice, LPDWORD lpdwVolume) {
  CObjectLockGuard lock(this);
  const int i = DeviceIndex(dwDevice);
  // Works as in GetGain, with the volume tables.
  const LONG lResult = CheckHookSwitchDevice(dwDevice, kAnyGetVolume, i < 0 ? 0 : kGetVolumeOf[i]);
  if (lResult == 0) *lpdwVolume = m_PhoneStatus.*kVolumeOf[i];
  return lResult;
}

// Builds the set of devices that are off the hook. A handset in mode MICSPEAKER (0x8) meets the
// mask 0xE and adds its bit; on hook (0x1) does not.
LONG CTSPIPhoneConnection::GetHookSwitch(LPDWORD lpdwDevices) {
  CObjectLockGuard lock(this);
  if ((GetPhoneFeatures() & kAnyGetHookSwitch) == 0) return PHONEERR_OPERATIONUNAVAIL;
  DWORD dwDevices = 0;
  for (int i = 0; i < 3; ++i)
    if ((m_PhoneStatus.*kHookOf[i] & kOffHookModes) != 0) dwDevices |= kExactDevices[i];
  *lpdwDevices = dwDevices;
  return 0;
}

LONG CTSPIPhoneConnection::GetLamp(DWORD dwButtonLampID, LPDWORD lpdwLampMode) {
  CObjectLockGuard lock(this);
  if ((GetPhoneFeatures() & PHONEFEATURE_GETLAMP) == 0) return PHONEERR_OPERATIONUNAVAIL;
  const PhoneButton* pButton = ButtonAt(dwButtonLampID);
  // A lamp mode of DUMMY marks a button without a lamp, so its ID is as invalid here as one past
  // the end.
  if (pButton == nullptr || pButton->GetLampMode() == PHONELAMPMODE_DUMMY) return PHONEERR_INVALBUTTONLAMPID;
  *lpdwLampMode = pButton->GetLampMode();
  return 0;
}

LONG CTSPIPhoneConnection::GetRing(LPDWORD lpdwRingMode, LPDWORD lpdwVolume) {
  // One lock covers both reads, so mode and volume belong to the same moment.
  CObjectLockGuard lock(this);
  *lpdwRingMode = m_PhoneStatus.dwRingMode;
  *lpdwVolume = m_PhoneStatus.dwRingVolume;
  return 0;
}

// ---- request makers -----------------------------------------------------------------------------
LONG CTSPIPhoneConnection::Queue(CTSPIRequest* pRequest, LONG lQueueFailure) {
  // The ID is read first because the queue takes over the creator's reference, and the request may
  // be finished and gone by the time AddAsynchRequest returns. Success returns this ID, failure
  // the caller's error code.
  const DRV_REQUESTID dwRequestID = pRequest->GetAsynchRequestID();
  return AddAsynchRequest(pRequest) ? static_cast<LONG>(dwRequestID) : lQueueFailure;
}

// Unlike the getters' check, this one accepts several devices at once, since one value can be set
// for all of them. It asks only whether the operation is offered for some device, not for each one
// named.
LONG CTSPIPhoneConnection::CheckSetDevices(DWORD dwDevices, DWORD dwAnyFeature) const {
  if ((GetPhoneFeatures() & dwAnyFeature) == 0) return PHONEERR_OPERATIONUNAVAIL;
  if ((dwDevices & ~m_PhoneCaps.dwHookSwitchDevs) != 0) return PHONEERR_INVALHOOKSWITCHDEV;
  return 0;
}

LONG CTSPIPhoneConnection::SetButtonInfo(DRV_REQUESTID dwRequestID, DWORD dwButtonLampID,
                                         LPPHONEBUTTONINFO const lpButtonInfo) {
  if ((GetPhoneFeatures() & PHONEFEATURE_SETBUTTONINFO) == 0) return PHONEERR_OPERATIONUNAVAIL;
  {
    CObjectLockGuard lock(this);
    const PhoneButton* pButton = ButtonAt(dwButtonLampID);
    // The button is only looked at under the lock and not kept. The request carries the ID, which
    // is looked up again on completion.
    if (pButton == nullptr || pButton->GetButtonMode() == PHONEBUTTONMODE_DUMMY) return PHONEERR_INVALBUTTONLAMPID;
  }
  // The request runs after this call returns, when the caller's structure may be gone, so it gets
  // its own copy.
  auto copy = CopyVarStruct(lpButtonInfo);
  if (!copy) return PHONEERR_NOMEM;
  return Queue(new RTSetButtonInfo(this, dwRequestID, dwButtonLampID, std::move(copy)), PHONEERR_OPERATIONUNAVAIL);
}

// The wanted mode is not compared with the button's available modes here; that happens in
// UpdateLampState and SetLampMode once the request has succeeded.
LONG CTSPIPhoneConnection::SetLamp(DRV_REQUESTID dwRequestID, DWORD dwButtonLampID, DWORD dwLampMode) {
  if ((GetPhoneFeatures() & PHONEFEATURE_SETLAMP) == 0) return PHONEERR_OPERATIONUNAVAIL;
  {
    CObjectLockGuard lock(this);
    const PhoneButton* pButton = ButtonAt(dwButtonLampID);
    if (pButton == nullptr || pButton->GetLampMode() == PHONELAMPMODE_DUMMY) return PHONEERR_INVALBUTTONLAMPID;
  }
  return Queue(new RTSetLampInfo(this, dwRequestID, dwButtonLampID, dwLampMode));
}

// Only queues the change. The kept gain stays as it was until OnRequestComplete sees success and
// calls UpdateGain; volume and hook switch work the same way.
LONG CTSPIPhoneConnection::SetGain(DRV_REQUESTID dwRequestID, DWORD dwDevices, DWORD dwGain) {
  if (const LONG lResult = CheckSetDevices(dwDevices, kAnySetGain); lResult != 0) return lResult;
  return Queue(new RTSetGain(this, dwRequestID, dwDevices, dwGain));
}

LONG CTSPIPhoneConnection::SetVolume(DRV_REQUESTID dwRequestID, DWORD dwDevices, DWORD dwVolume) {
  if (const LONG lResult = CheckSetDevices(dwDevices, kAnySetVolume); lResult != 0) return lResult;
  return Queue(new RTSetVolume(this, dwRequestID, dwDevices, dwVolume));
}

LONG CTSPIPhoneConnection::SetHookSwitch(DRV_REQUESTID dwRequestID, DWORD dwDevices, DWORD dwMode) {
  if (const LONG lResult = CheckSetDevices(dwDevices, kAnySetHookSwitch); lResult != 0) return lResult;
  return Queue(new RTSetHookswitch(this, dwRequestID, dwDevices, dwMode));
}

LONG CTSPIPhoneConnection::SetRing(DRV_REQUESTID dwRequestID, DWORD dwRingMode, DWORD dwVolume) {
  if ((GetPhoneFeatures() & PHONEFEATURE_SETRING) == 0) return PHONEERR_OPERATIONUNAVAIL;
  // Ring modes count from 0: with four modes, 0 to 3 pass.
  if (dwRingMode >= m_PhoneCaps.dwNumRingModes) return PHONEERR_INVALRINGMODE;
  return Queue(new RTSetRing(this, dwRequestID, dwRingMode, dwVolume));
}

LONG CTSPIPhoneConnection::SetDisplay(DRV_REQUESTID dwRequestID, DWORD dwRow, DWORD dwColumn, LPCWSTR lpsDisplay,
                                      DWORD dwSize) {
  if ((GetPhoneFeatures() & PHONEFEATURE_SETDISPLAY) == 0) return PHONEERR_OPERATIONUNAVAIL;
  // Row and column count from 0, so a display of 2 rows takes 0 and 1, and a phone with no rows
  // refuses every position.
  if (dwRow >= m_PhoneCaps.dwDisplayNumRows || dwColumn >= m_PhoneCaps.dwDisplayNumColumns) return PHONEERR_INVALPARAM;
  return Queue(new RTSetDisplay(this, dwRequestID, dwRow, dwColumn, lpsDisplay, dwSize));
}

LONG CTSPIPhoneConnection::SetData(DRV_REQUESTID dwRequestID, DWORD dwDataID, LPVOID const lpData, DWORD dwSize) {
  if ((GetPhoneFeatures() & PHONEFEATURE_SETDATA) == 0) return PHONEERR_OPERATIONUNAVAIL;
  if (dwDataID >= m_PhoneCaps.dwNumSetData) return PHONEERR_INVALDATAID;
  return Queue(new RTSetPhoneData(this, dwRequestID, dwDataID, lpData, dwSize));
}

// Unlike the setters, this waits for the answer and returns the request's own result instead of an
// ID, as the caller's buffer is to be filled on return.
LONG CTSPIPhoneConnection::GetData(DWORD dwDataID, LPVOID lpData, DWORD dwSize) {
  if ((GetPhoneFeatures() & PHONEFEATURE_GETDATA) == 0) return PHONEERR_OPERATIONUNAVAIL;
  if (dwDataID >= m_PhoneCaps.dwNumGetData) return PHONEERR_INVALDATAID;
  auto* pRequest = new RTGetPhoneData(this, dwDataID, lpData, dwSize);
  // Without the second reference the request could be freed on completion while this thread is
  // still waiting on it.
  pRequest->AddRef();  // ours, for the wait; the creator's goes to the queue
  if (!AddAsynchRequest(pRequest)) {
    pRequest->DecRef();
    return PHONEERR_OPERATIONFAILED;
  }
  // The wait has no time limit, so this must not be called on a thread that is needed to complete
  // the request.
  const LONG lResult = WaitForRequest(pRequest, INFINITE);
  pRequest->DecRef();
  return lResult;
}

LONG CTSPIPhoneConnection::DevSpecific(DRV_REQUESTID, LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }

// ---- completion ---------------------------------------------------------------------------------
void CTSPIPhoneConnection::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  // The base class is told of each completion, failed ones included. The phone's kept state
  // changes only on success, so it never shows a value from a request that failed.
  CTSPIConnection::OnRequestComplete(pRequest, lResult);
  if (lResult != 0) return;
  // The request's type picks the update. Types not listed, such as display and data requests,
  // change no state here.
  if (auto* p = dynamic_cast<RTSetButtonInfo*>(pRequest)) {
    const PHONEBUTTONINFO* lpInfo = p->GetButtonInfo();
    std::u16string text;
    // The offset counts bytes from the start of the structure. The size only tells whether there
    // is a text; its end is found by its null, so the text must have one.
    if (lpInfo != nullptr && lpInfo->dwButtonTextSize != 0)
      text = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(lpInfo) + lpInfo->dwButtonTextOffset);
    UpdateButtonInfo(p->GetButtonLampID(), lpInfo != nullptr ? lpInfo->dwButtonFunction : 0,
                     lpInfo != nullptr ? lpInfo->dwButtonMode : PHONEBUTTONMODE_DUMMY, std::move(text));
  } else if (auto* g = dynamic_cast<RTSetGain*>(pRequest)) {
    UpdateGain(g->GetHookswitchDevice(), g->GetGain());
  } else if (auto* v = dynamic_cast<RTSetVolume*>(pRequest)) {
    UpdateVolume(v->GetHookswitchDevice(), v->GetVolume());
  } else if (auto* h = dynamic_cast<RTSetHookswitch*>(pRequest)) {
    UpdateHookSwitch(h->GetHookswitchDevice(), h->GetHookswitchState());
  } else if (auto* l = dynamic_cast<RTSetLampInfo*>(pRequest)) {
    UpdateLampState(l->GetButtonLampID(), l->GetLampMode());
  } else if (auto* r = dynamic_cast<RTSetRing*>(pRequest)) {
    // One ring request leads to two separate reports, the mode first and then the volume.
    UpdateRingMode(r->GetRingMode());
    UpdateRingVolume(r->GetVolume());
  }
}

void CTSPIPhoneConnection::UpdateButtonInfo(DWORD dwButtonLampID, DWORD dwFunction, DWORD dwMode, std::u16string text) {
  CObjectLockGuard lock(this);
  // An ID past the end is ignored, and no state change is reported for new button information.
  if (PhoneButton* pButton = ButtonAt(dwButtonLampID)) pButton->SetInfo(dwFunction, dwMode, std::move(text));
}

namespace {
// Stores the value for each device named and reports each device's state change.
template <class Phone, class Store>
void ForEachDevice(Phone* pPhone, DWORD dwDevices, const DWORD (&states)[3], DWORD dwParam, Store store) {
  // Handset and headset together give two stores and two reports, in the order of kExactDevices.
  // The store function takes and releases the lock itself, so OnPhoneStateChange is called without
  // it.
  for (int i = 0; i < 3; ++i) {
    if ((dwDevices & kExactDevices[i]) == 0) continue;
    store(i);
    pPhone->OnPhoneStateChange(states[i], dwParam);
  }
}
}  // namespace

void CTSPIPhoneConnection::UpdateGain(DWORD dwDevices, DWORD dwGain) {
  ForEachDevice(this, dwDevices, kGainStateOf, 0, [&](int i) {
    CObjectLockGuard lock(this);
    m_PhoneStatus.*kGainOf[i] = dwGain;
  });
}

void CTSPIPhoneConnection::UpdateVolume(DWORD dwDevices, DWORD dwVolume) {
  ForEachDevice(this, dwDevices, kVolumeStateOf, 0, [&](int i) {
    CObjectLockGuard lock(this);
    m_PhoneStatus.*kVolumeOf[i] = dwVolume;
  });
}

// The new mode goes along with each report as its parameter, while gain and volume changes send 0.
void CTSPIPhoneConnection::UpdateHookSwitch(DWORD dwDevices, DWORD dwMode) {
  ForEachDevice(this, dwDevices, kHookStateOf, dwMode, [&](int i) {
    CObjectLockGuard lock(this);
    m_PhoneStatus.*kHookOf[i] = dwMode;
  });
}

// Returns the earlier mode, or PHONELAMPMODE_DUMMY for an unknown ID, in which case nothing is
// reported.
DWORD CTSPIPhoneConnection::UpdateLampState(DWORD dwButtonLampID, DWORD dwLampMode) {
  DWORD dwOld = 0, dwFunction = 0;
  {
    CObjectLockGuard lock(this);
    PhoneButton* pButton = ButtonAt(dwButtonLampID);
    if (pButton == nullptr) return PHONELAMPMODE_DUMMY;
    BRENMOOR_ASSERT((pButton->GetAvailLampModes() & dwLampMode) == dwLampMode);
    dwOld = pButton->GetLampMode();
    dwFunction = pButton->GetFunction();
    pButton->SetLampMode(dwLampMode);
  }
  // The message lamp is mirrored in the associated line's message waiting flag. This happens after
  // the lock is released, since it calls into another object.
  if (dwFunction == PHONEBUTTONFUNCTION_MSGINDICATOR) {
    if (CTSPILineConnection* pLine = GetAssociatedLine()) {
      const DWORD dwFlags = pLine->GetLineDevStatus().dwDevStatusFlags;
      // Only the one bit changes and the line's other flags are written back as read. Every mode
      // except off, flashing ones included, counts as a waiting message.
      pLine->SetDeviceStatusFlags(dwLampMode == PHONELAMPMODE_OFF ? (dwFlags & ~LINEDEVSTATUSFLAGS_MSGWAIT)
                                                                  : (dwFlags | LINEDEVSTATUSFLAGS_MSGWAIT));
    }
  }
  // Sent even when the lamp already had this mode; the parameter names the button.
  OnPhoneStateChange(PHONESTATE_LAMP, dwButtonLampID);
  return dwOld;
}

void CTSPIPhoneConnection::UpdateRingMode(DWORD dwRingMode) {
  {
    CObjectLockGuard lock(this);
    m_PhoneStatus.dwRingMode = dwRingMode;
  }
  // The report carries the new ring mode, whereas UpdateRingVolume sends 0 and leaves the listener
  // to read the volume.
  OnPhoneStateChange(PHONESTATE_RINGMODE, dwRingMode);
}

void CTSPIPhoneConnection::UpdateRingVolume(DWORD dwRingVolume) {
  {
    CObjectLockGuard lock(this);
    m_PhoneStatus.dwRingVolume = dwRingVolume;
  }
  OnPhoneStateChange(PHONESTATE_RINGVOLUME, 0);
}
