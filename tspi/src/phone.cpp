// CTSPIPhoneConnection: identity, initialisation, building up, open/close and events.
#include "phone.h"

#include <cstring>

#include "device.h"
#include "line.h"
#include "objlock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "provider.h"
#include "tracelog.h"
#include "tstream.h"

namespace {
// Builds a phone's capabilities and status, opens and closes it for TAPI, and sends the events
// TAPI asked for. Init or InitFromStream sets up the base connection and then calls InitCommon;
// the Add methods and SetupDisplay fill in the parts and raise the matching feature bits. Open
// stores the handle and callback that Send_TAPI_Event uses until Close clears them, and
// SetStatusMessages sets the masks that filter events. Capabilities, status and the TAPI fields
// change under the object lock, which these methods release before they call OpenDevice,
// CloseDevice or the callback.
TSPIREQUESTMAP g_PhoneHandlerMap;

// Every state a phone of this frame can report.
constexpr DWORD kAllPhoneStates = 0x4FFFE7;
// The largest message number Send_TAPI_Event's assertion accepts, itself included.
constexpr DWORD kHighestPhoneMessage = 26;
}  // namespace

CTSPIPhoneConnection::CTSPIPhoneConnection() = default;

CTSPIPhoneConnection::~CTSPIPhoneConnection() {
  // The device ID is the key of the provider's map, so a phone that never got one (still -1) has
  // nothing to unmap. The provider object may also be gone already.
  if (CServiceProvider::g_pAppObject != nullptr && GetDeviceID() != static_cast<DWORD>(-1))
    CServiceProvider::g_pAppObject->UnmapConnectionFromID(GetDeviceID(), this);
}

std::u16string CTSPIPhoneConnection::Dump() const {
  return platform::FormatW(u"0x%p,PhoneID=0x%lx,DeviceID=0x%lx,htPhone=0x%p", static_cast<const void*>(this),
                           m_PhoneCaps.dwPermanentPhoneID, GetDeviceID(), static_cast<const void*>(m_htPhone));
}

// One map serves all phones: what is changed through this pointer, or emptied by ClearHandlerMap,
// changes for every one of them.
TSPIREQUESTMAP* CTSPIPhoneConnection::GetHandlerMap() const { return &g_PhoneHandlerMap; }
void CTSPIPhoneConnection::ClearHandlerMap() { g_PhoneHandlerMap.clear(); }

// ---- initialisation ---------------------------------------------------------------------------
DWORD CTSPIPhoneConnection::FeatureIf(DWORD dwProbeIndex, DWORD dwFeature) const {
  // A feature is offered only when the provider can handle the request behind it. Without a
  // provider object the answer is 0, so OR-ing the result in adds nothing.
  CServiceProvider* pSP = CServiceProvider::g_pAppObject;
  return pSP != nullptr && pSP->CanHandleRequest(dwProbeIndex) ? dwFeature : 0;
}

// Keeps the feature bits of the capabilities and of the current status alike. It takes no lock
// itself: callers already hold the object lock.
void CTSPIPhoneConnection::AddFeatures(DWORD dwFeatures) {
  m_PhoneCaps.dwPhoneFeatures |= dwFeatures;
  m_PhoneStatus.dwPhoneFeatures |= dwFeatures;
}

void CTSPIPhoneConnection::InitCommon() {
  {
    CObjectLockGuard lock(this);
    m_PhoneCaps.dwStringFormat = STRINGFORMAT_UNICODE;
    m_PhoneCaps.dwPhoneStates = kAllPhoneStates;
    m_PhoneCaps.dwNumRingModes = 1;
    m_PhoneStatus.dwStatusFlags = PHONESTATUSFLAGS_CONNECTED;
    m_PhoneStatus.dwRingMode = 0;
    m_PhoneStatus.dwRingVolume = 0xFFFF;
    // Clears the capability features, so this must run before any display, button, buffer or
    // hookswitch device is added, or their bits would be lost.
    m_PhoneCaps.dwPhoneFeatures = 0;
    AddFeatures(FeatureIf(TSPI_PHONEGETRING, PHONEFEATURE_GETRING) | FeatureIf(TSPI_PHONESETRING, PHONEFEATURE_SETRING));
  }
  // Publishes the device ID, which is why the base connection has to be initialised before
  // InitCommon is called.
  AddDeviceClassDWord(u"tapi/phone", GetDeviceID());
  if (GetDeviceInfo() != nullptr) AddDeviceClassDWord(u"tapi/providerid", GetDeviceInfo()->GetProviderID());
}

void CTSPIPhoneConnection::Init(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD dwPos, DWORD_PTR dwItemData) {
  SetItemData(static_cast<DWORD>(dwItemData));
  CTSPIConnection::Init(pDevice, dwPhoneDeviceID);
  const DWORD dwProvider = pDevice != nullptr ? pDevice->GetProviderID() : 0;
  // The low word is the provider ID, the high word the position plus one: provider 0x0105 at
  // position 2 gives 0x00030105. The added one keeps the high word from being zero for the first
  // phone.
  SetPermanentPhoneID((dwProvider & 0xFFFF) | ((dwPos + 1) << 16));
  InitCommon();
}

// Reads the values in one fixed order: IDs, name, display, buttons, hookswitch devices, download
// buffers, upload buffers, then derived data. A value skipped or read out of turn would shift
// everything after it, so a change here must match whatever writes the stream.
void CTSPIPhoneConnection::InitFromStream(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD, tsplib::TStream& stream) {
  using tsplib::UnsignedInt;
  CTSPIConnection::Init(pDevice, dwPhoneDeviceID);
  InitCommon();

  DWORD dwPermanentID = 0, dwLineID = 0;
  stream >> dwPermanentID >> dwLineID;
  SetPermanentPhoneID(dwPermanentID);
  CServiceProvider* pSP = CServiceProvider::g_pAppObject;
  // A line ID of -1 means no associated line. Otherwise the link is made in both directions, each
  // side naming the other in its device classes, but only when the line is already known to the
  // provider and belongs to the same device.
  if (dwLineID != static_cast<DWORD>(-1) && pSP != nullptr) {
    CTSPILineConnection* pLine = pSP->GetConnInfoFromLineDeviceID(dwLineID);
    if (pLine != nullptr && pLine->GetDeviceInfo() == pDevice) {
      pLine->AddDeviceClassDWord(u"tapi/phone", GetDeviceID());
      AddDeviceClassDWord(u"tapi/line", dwLineID);
    }
  }
  std::u16string name;
  stream >> name;
  SetName(name);

  LONG nColumns = 0, nRows = 0;
  DWORD dwLF = 0;
  stream >> nColumns >> nRows >> UnsignedInt(dwLF);
  // The display fields are read even when the phone has no display, which keeps the stream in
  // place; a zero or negative size just skips the setup. Only the low byte of the line-feed value
  // is used.
  if (nColumns > 0 && nRows > 0) SetupDisplay(nColumns, nRows, static_cast<char16_t>(dwLF & 0xFF));

  DWORD dwCount = 0;
  stream >> UnsignedInt(dwCount);
  for (DWORD i = 0; i < dwCount; ++i) {
    DWORD dwMode = 0, dwFunction = 0, dwAvail = 0;
    std::u16string text;
    stream >> dwMode >> dwFunction >> dwAvail >> text;
    // A button whose available lamp mode is the dummy one has no lamp state to track and starts at
    // 0; other lamps start as unknown.
    AddButton(dwFunction, dwMode, dwAvail, dwAvail == PHONELAMPMODE_DUMMY ? 0 : PHONELAMPMODE_UNKNOWN, text);
  }

  stream >> UnsignedInt(dwCount);
  for (DWORD i = 0; i < dwCount; ++i) {
    PhoneHookSwitchDevice dev{};
    stream >> dev.dwDevice >> dev.dwModes >> dev.dwVolume >> dev.dwGain >> dev.dwSettableModes >>
        dev.dwMonitoredModes >> dev.fHasVolume >> dev.fHasGain;
    // The stream holds no current hookswitch mode, so it starts as unknown.
    dev.dwCurrentMode = PHONEHOOKSWITCHMODE_UNKNOWN;
    AddHookSwitchDevice(dev);
  }

  stream >> UnsignedInt(dwCount);
  for (DWORD i = 0; i < dwCount; ++i) {
    DWORD dwSize = 0;
    stream >> dwSize;
    AddDownloadBuffer(dwSize);
  }
  stream >> UnsignedInt(dwCount);
  for (DWORD i = 0; i < dwCount; ++i) {
    DWORD dwSize = 0;
    stream >> dwSize;
    AddUploadBuffer(dwSize);
  }
  ReadDerivedData(stream);
}

LONG CTSPIPhoneConnection::GenericDialogData(LPVOID, DWORD) { return 0; }

// ---- building up ------------------------------------------------------------------------------
void CTSPIPhoneConnection::SetupDisplay(int nColumns, int nRows, char16_t cLF) {
  // A size over the limits returns before anything is touched: no display, no row or column counts
  // and no display features.
  if (!PhoneDisplay::IsWithinLimits(nColumns, nRows)) {
    DebugTrace(TRC_WARNINGS,
               u"Phone %s: display of %d columns x %d rows refused (at most %d x %d), the phone has no display\n",
               Dump(), nColumns, nRows, PhoneDisplay::MAX_COLUMNS, PhoneDisplay::MAX_ROWS);
    return;
  }
  CObjectLockGuard lock(this);
  m_Display.Init(nColumns, nRows, cLF);
  m_PhoneCaps.dwDisplayNumRows = static_cast<DWORD>(nRows);
  m_PhoneCaps.dwDisplayNumColumns = static_cast<DWORD>(nColumns);
  AddFeatures(FeatureIf(TSPI_PHONEGETDISPLAY, PHONEFEATURE_GETDISPLAY) |
              FeatureIf(TSPI_PHONESETDISPLAY, PHONEFEATURE_SETDISPLAY));
}

void CTSPIPhoneConnection::AddButton(DWORD dwFunction, DWORD dwMode, DWORD dwAvailLampModes, DWORD dwLampMode,
                                     std::u16string_view text) {
  auto pButton = std::make_unique<PhoneButton>(dwFunction, dwMode, dwAvailLampModes, dwLampMode, std::u16string(text));
  CObjectLockGuard lock(this);
  // The count in the capabilities and the button list grow under the same lock, so no reader
  // holding it sees one without the other.
  ++m_PhoneCaps.dwNumButtonLamps;
  AddFeatures(FeatureIf(TSPI_PHONEGETBUTTONINFO, PHONEFEATURE_GETBUTTONINFO) |
              FeatureIf(TSPI_PHONEGETLAMP, PHONEFEATURE_GETLAMP) |
              FeatureIf(TSPI_PHONESETBUTTONINFO, PHONEFEATURE_SETBUTTONINFO) |
              FeatureIf(TSPI_PHONESETLAMP, PHONEFEATURE_SETLAMP));
  m_arrButtons.push_back(std::move(pButton));
}

// Upload runs from the phone to TAPI, so this buffer counts as one for getting data, and a
// download buffer as one for setting it. The feature bit is added without FeatureIf, because the
// assertion already expects the provider to handle the request.
void CTSPIPhoneConnection::AddUploadBuffer(DWORD dwSize) {
  BRENMOOR_ASSERT(GetSP()->CanHandleRequest(TSPI_PHONEGETDATA));
  CObjectLockGuard lock(this);
  m_arrUploadBuffers.push_back(dwSize);
  ++m_PhoneCaps.dwNumGetData;
  BRENMOOR_ASSERT(m_arrUploadBuffers.size() == m_PhoneCaps.dwNumGetData);
  AddFeatures(PHONEFEATURE_GETDATA);
}

void CTSPIPhoneConnection::AddDownloadBuffer(DWORD dwSize) {
  BRENMOOR_ASSERT(GetSP()->CanHandleRequest(TSPI_PHONESETDATA));
  CObjectLockGuard lock(this);
  m_arrDownloadBuffers.push_back(dwSize);
  ++m_PhoneCaps.dwNumSetData;
  BRENMOOR_ASSERT(m_arrDownloadBuffers.size() == m_PhoneCaps.dwNumSetData);
  AddFeatures(PHONEFEATURE_SETDATA);
}

namespace {
// Where one hookswitch device keeps its values, and the feature bits it brings.
struct HookSwitchSlots {
  DWORD PHONECAPS::*modes;
  DWORD PHONECAPS::*settable;
  DWORD PHONECAPS::*monitored;
  DWORD PHONESTATUS::*mode;
  DWORD PHONESTATUS::*volume;
  DWORD PHONESTATUS::*gain;
  DWORD dwGetHook, dwSetHook, dwGetVolume, dwSetVolume, dwGetGain, dwSetGain;
  DWORD dwStateHook, dwStateVolume, dwStateGain;
};

// Matches a single device exactly; a combination of device bits, or an unknown value, gives null.
// The tables are static, so the returned pointer stays valid.
const HookSwitchSlots* SlotsOf(DWORD dwDevice) {
  static const HookSwitchSlots kHandset{
      &PHONECAPS::dwHandsetHookSwitchModes, &PHONECAPS::dwSettableHandsetHookSwitchModes,
      &PHONECAPS::dwMonitoredHandsetHookSwitchModes, &PHONESTATUS::dwHandsetHookSwitchMode,
      &PHONESTATUS::dwHandsetVolume, &PHONESTATUS::dwHandsetGain, 0x40, 0x100000, 0x800, 0x2000000, 0x8, 0x20000,
      PHONESTATE_HANDSETHOOKSWITCH, PHONESTATE_HANDSETVOLUME, PHONESTATE_HANDSETGAIN};
  static const HookSwitchSlots kSpeaker{
      &PHONECAPS::dwSpeakerHookSwitchModes, &PHONECAPS::dwSettableSpeakerHookSwitchModes,
      &PHONECAPS::dwMonitoredSpeakerHookSwitchModes, &PHONESTATUS::dwSpeakerHookSwitchMode,
      &PHONESTATUS::dwSpeakerVolume, &PHONESTATUS::dwSpeakerGain, 0x80, 0x200000, 0x1000, 0x4000000, 0x10, 0x40000,
      PHONESTATE_SPEAKERHOOKSWITCH, PHONESTATE_SPEAKERVOLUME, PHONESTATE_SPEAKERGAIN};
  static const HookSwitchSlots kHeadset{
      &PHONECAPS::dwHeadsetHookSwitchModes, &PHONECAPS::dwSettableHeadsetHookSwitchModes,
      &PHONECAPS::dwMonitoredHeadsetHookSwitchModes, &PHONESTATUS::dwHeadsetHookSwitchMode,
      &PHONESTATUS::dwHeadsetVolume, &PHONESTATUS::dwHeadsetGain, 0x100, 0x400000, 0x2000, 0x8000000, 0x20, 0x80000,
      PHONESTATE_HEADSETHOOKSWITCH, PHONESTATE_HEADSETVOLUME, PHONESTATE_HEADSETGAIN};
  switch (dwDevice) {
    case PHONEHOOKSWITCHDEV_HANDSET: return &kHandset;
    case PHONEHOOKSWITCHDEV_SPEAKER: return &kSpeaker;
    case PHONEHOOKSWITCHDEV_HEADSET: return &kHeadset;
    default: return nullptr;
  }
}

constexpr DWORD kHookSwitchDevices[] = {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER,
                                        PHONEHOOKSWITCHDEV_HEADSET};
// Marks a value the caller left out, as distinct from 0, which is a real setting such as "no
// settable modes".
constexpr DWORD kUnset = 0xFFFFFFFF;
}  // namespace

// Adding the same device again overwrites its modes, volume and gain, while the device flags and
// feature bits are OR-ed and so never withdrawn.
void CTSPIPhoneConnection::AddHookSwitchDevice(const PhoneHookSwitchDevice& dev) {
  const HookSwitchSlots* pSlots = SlotsOf(dev.dwDevice);
  BRENMOOR_ASSERT(pSlots != nullptr);
  if (pSlots == nullptr) return;
  CObjectLockGuard lock(this);
  m_PhoneCaps.dwHookSwitchDevs |= dev.dwDevice;
  m_PhoneCaps.*pSlots->modes = dev.dwModes;
  // Left-out settable or monitored modes fall back to all modes the device has. With modes 0x6, an
  // unset value gives 0x6, while an explicit 0 stays 0.
  m_PhoneCaps.*pSlots->settable = dev.dwSettableModes == kUnset ? dev.dwModes : dev.dwSettableModes;
  m_PhoneCaps.*pSlots->monitored = dev.dwMonitoredModes == kUnset ? dev.dwModes : dev.dwMonitoredModes;
  m_PhoneStatus.*pSlots->mode = dev.dwCurrentMode;
  // Left-out volume and gain start at 0xFFFF, the top of TAPI's range.
  m_PhoneStatus.*pSlots->volume = dev.dwVolume == kUnset ? 0xFFFF : dev.dwVolume;
  m_PhoneStatus.*pSlots->gain = dev.dwGain == kUnset ? 0xFFFF : dev.dwGain;
  DWORD dwFeatures = FeatureIf(TSPI_PHONEGETHOOKSWITCH, pSlots->dwGetHook);
  // Tests the stored value, after the fallback above: a device with no settable modes can be read
  // but does not offer setting its hookswitch.
  if (m_PhoneCaps.*pSlots->settable != 0) dwFeatures |= FeatureIf(TSPI_PHONESETHOOKSWITCH, pSlots->dwSetHook);
  if (dev.fHasVolume) {
    m_PhoneCaps.dwVolumeFlags |= dev.dwDevice;
    dwFeatures |= FeatureIf(TSPI_PHONEGETVOLUME, pSlots->dwGetVolume) | FeatureIf(TSPI_PHONESETVOLUME, pSlots->dwSetVolume);
  }
  if (dev.fHasGain) {
    m_PhoneCaps.dwGainFlags |= dev.dwDevice;
    dwFeatures |= FeatureIf(TSPI_PHONEGETGAIN, pSlots->dwGetGain) | FeatureIf(TSPI_PHONESETGAIN, pSlots->dwSetGain);
  }
  AddFeatures(dwFeatures);
}

void CTSPIPhoneConnection::SetPermanentPhoneID(DWORD dwPermanentID) {
  DWORD dwOld = 0;
  {
    CObjectLockGuard lock(this);
    dwOld = m_PhoneCaps.dwPermanentPhoneID;
    m_PhoneCaps.dwPermanentPhoneID = dwPermanentID;
  }
  // The device is told after the guard is gone, with both the old and the new ID, since the old
  // one can no longer be read from the phone.
  if (GetDeviceInfo() != nullptr) GetDeviceInfo()->OnPermanentPhoneIDChanged(dwOld, dwPermanentID, this);
}

// ---- open and close ---------------------------------------------------------------------------
LONG CTSPIPhoneConnection::Open(HTAPIPHONE htPhone, PHONEEVENT lpfnEventProc, DWORD dwTSPIVersion) {
  {
    CObjectLockGuard lock(this);
    // A phone has one TAPI owner at a time. The check and the assignment share one lock, so two
    // concurrent opens cannot both succeed.
    if (m_htPhone != nullptr) return PHONEERR_ALLOCATED;
    m_htPhone = htPhone;
    m_lpfnEventProc = lpfnEventProc;
    SetNegotiatedVersion(dwTSPIVersion);
  }
  DebugTrace(TRC_GENERAL, u"Opening phone 0x%lX, TAPI handle=0x%p, SP handle=0x%p\n", GetDeviceID(),
             static_cast<void*>(htPhone), static_cast<void*>(this));
  // Handle and callback are set before the device opens, so an event raised while opening can
  // already be delivered. If opening fails, the code below takes the lock again and undoes them,
  // leaving the phone free for another Open.
  if (OpenDevice()) return 0;
  CObjectLockGuard lock(this);
  m_htPhone = nullptr;
  m_lpfnEventProc = nullptr;
  SetNegotiatedVersion(0);
  return PHONEERR_RESOURCEUNAVAIL;
}

LONG CTSPIPhoneConnection::Close() {
  if (m_htPhone == nullptr) return PHONEERR_OPERATIONFAILED;
  DebugTrace(TRC_GENERAL, u"Closing phone 0x%lX, TAPI handle=0x%p, SP handle=0x%p\n", GetDeviceID(),
             static_cast<void*>(m_htPhone), static_cast<void*>(this));
  // Pending requests go first, while the TAPI handle and the callback are still in place.
  RemovePendingRequests(nullptr, REQUEST_ALL, -17);
  {
    CObjectLockGuard lock(this);
    m_lpfnEventProc = nullptr;
    m_htPhone = nullptr;
    // Clearing the masks keeps a later Open from inheriting the event choices of the previous one.
    m_dwPhoneStates = m_dwButtonModes = m_dwButtonStates = 0;
    SetNegotiatedVersion(CServiceProvider::g_pAppObject != nullptr ? GetSP()->GetSupportedVersion() : 0);
    // A phone removed while it was open is marked deleted only now that TAPI has let go of it.
    if ((GetFlags() & FLAG_REMOVED) != 0) SetFlags(GetFlags() | FLAG_DELETED);
  }
  CloseDevice();
  return 0;
}

// ---- events -----------------------------------------------------------------------------------
void CTSPIPhoneConnection::Send_TAPI_Event(DWORD dwMsg, DWORD_PTR dwP1, DWORD_PTR dwP2, DWORD_PTR dwP3) {
  // Handle and callback are copied together under the lock and the call is made from the copies. A
  // concurrent Close therefore cannot null the pointer between test and call, and this method does
  // not hold the lock while TAPI's code runs.
  PHONEEVENT lpfn = nullptr;
  HTAPIPHONE htPhone = nullptr;
  {
    CObjectLockGuard lock(this);
    lpfn = m_lpfnEventProc;
    htPhone = m_htPhone;
  }
  BRENMOOR_ASSERT(lpfn != nullptr);
  BRENMOOR_ASSERT(dwMsg <= kHighestPhoneMessage);
  DebugTrace(TRC_GENERAL, u"Send_TAPI_Event: <0x%p> Phone=0x%p, Msg=0x%lx, P1=0x%lx, P2=0x%lx, P3=0x%lx\n",
             static_cast<void*>(this), static_cast<void*>(htPhone), dwMsg, static_cast<DWORD>(dwP1),
             static_cast<DWORD>(dwP2), static_cast<DWORD>(dwP3));
  if (lpfn != nullptr) lpfn(htPhone, dwMsg, dwP1, dwP2, dwP3);
}

void CTSPIPhoneConnection::OnPhoneStateChange(DWORD dwState, DWORD dwParam) {
  // A state is sent when it shares a bit with the mask. PHONESTATE_REINIT on its own passes
  // whatever the mask says.
  if ((dwState & m_dwPhoneStates) != 0 || dwState == PHONESTATE_REINIT) Send_TAPI_Event(PHONE_STATE, dwState, dwParam, 0);
}

void CTSPIPhoneConnection::OnButtonStateChange(DWORD dwButtonLampID, DWORD dwMode, DWORD dwState) {
  // Both masks must match: a button of a wanted mode in an unwanted state is not reported.
  if ((dwMode & m_dwButtonModes) != 0 && (dwState & m_dwButtonStates) != 0)
    Send_TAPI_Event(PHONE_BUTTON, dwButtonLampID, dwMode, dwState);
}

void CTSPIPhoneConnection::OnPhoneCapsChanged() { OnPhoneStateChange(PHONESTATE_CAPSCHANGE, 0); }

LONG CTSPIPhoneConnection::SetStatusMessages(DWORD dwPhoneStates, DWORD dwButtonModes, DWORD dwButtonStates) {
  // Modes without any state could never match an event, so they are refused before a mask is
  // changed. With modes of 0 the earlier button masks stay as they are, while the phone state mask
  // is replaced on each successful call, also by 0.
  if (dwButtonModes != 0 && dwButtonStates == 0) return PHONEERR_INVALBUTTONSTATE;
  CObjectLockGuard lock(this);
  if (dwButtonModes != 0) {
    m_dwButtonModes = dwButtonModes;
    m_dwButtonStates = dwButtonStates;
  }
  m_dwPhoneStates = dwPhoneStates;
  return 0;
}
