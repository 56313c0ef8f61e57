// CTSPLine set-up from its PBX user: the line's type, capabilities, permanent GUID and id, name
// and its one address.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "address.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/format.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// The line caps report these three values, and CreateLineAddress passes them from the caps to the
// address, so line and address agree.
constexpr DWORD kBearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_SPEECH | LINEBEARERMODE_DATA;
constexpr DWORD kMaxRate = 64000;
constexpr DWORD kMediaModes =
    LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DIGITALDATA;
// The call limit where a line's type sets no smaller one; DeriveTypeFlags decides.
constexpr int kManyCalls = 1000;
// A device on this port gets an empty port suffix, so names and URLs built from the template leave
// the port out.
constexpr UINT kPlainHttpPort = 80;
constexpr size_t kGuidDigits = 32;
constexpr BYTE kBadNibble = 0xFF;
// Shown as the dialable address of a line set up without a number. It never enters the device's
// number map, which takes m_userInfo.e164 only.
constexpr LPCWSTR kNoNumber = u"###";

// The frame's address creation knows no call completions; everything else the line decides.
constexpr DWORD kForwardModes = 0xFFF;
constexpr DWORD kMaxForwardEntries = 16;
constexpr DWORD kMaxSpecificEntries = 16;
// Forwarding on no answer may be asked for after 1 to 20 rings.
constexpr DWORD kMinFwdNumRings = 1;
constexpr DWORD kMaxFwdNumRings = 20;
constexpr DWORD kMaxCallDataSize = 1024;

// The comparison is exact and case-sensitive, so a type spelt differently counts as none of the
// names.
bool TypeIs(const std::u16string& type, std::initializer_list<std::u16string_view> names) {
  return std::find(names.begin(), names.end(), type) != names.end();
}

// Null when the frame's provider object is missing or of another class; both callers test for
// that.
CTSPServiceProvider* Provider() { return dynamic_cast<CTSPServiceProvider*>(GetSP()); }

// ---- permanent GUID ----

BYTE Nibble(char16_t c) {
  if (c >= u'0' && c <= u'9') return static_cast<BYTE>(c - u'0');
  if (c >= u'a' && c <= u'f') return static_cast<BYTE>(c - u'a' + 10);
  if (c >= u'A' && c <= u'F') return static_cast<BYTE>(c - u'A' + 10);
  // 0xFF lies outside 0 to 15, so it cannot be mistaken for a digit's value.
  return kBadNibble;
}

// The next nb bytes (2 * nb digits) of the text as one number, the digits consumed. A character
// that is no hex digit is or-ed in as 0xFF, so it spills into the nibble above it.
uint64_t ReadHexBytes(std::u16string_view& text, size_t nb) {
  uint64_t b = 0;
  TSP_ASSERT(nb <= sizeof b);
  // The clamp keeps the loop and the mask below within the 64 bits of b.
  nb = std::min(nb, sizeof b);
  // Text that ends early gives a right-aligned value: "abc" read as two bytes is 0x0abc. With a
  // bad character, "12G4" goes 0x12, then 0x120 | 0xFF = 0x1FF, then 0x1FF4, so the 2 is lost.
  for (size_t i = 0; i < 2 * nb && i < text.size(); ++i) b = (b << 4) | Nibble(text[i]);
  text.remove_prefix(std::min(text.size(), 2 * nb));
  // The mask cuts off what a bad first character pushed above the wanted width: "G123" as two
  // bytes builds 0xFF123 and returns 0xF123. All 8 bytes are returned unmasked because shifting a
  // 64-bit value by 64 is undefined.
  return nb == sizeof b ? b : b & ((uint64_t{1} << (8 * nb)) - 1);
}

// Little-endian, as the machine stores the value.
void StoreBytes(BYTE* pDest, uint64_t value, size_t nb) {
  // With nb = 2 the value 0x1234 is stored as the bytes 34 12.
  for (size_t i = 0; i < nb; ++i) pDest[i] = static_cast<BYTE>(value >> (8 * i));
}

// The groups 8-4-4-4-4-8: Data1, Data2, Data3, then Data4 as two 16-bit and one 32-bit value,
// each in the machine's byte order (not the byte order of the usual GUID text).
GUID ParsePbxGuid(const std::u16string& text) {
  std::u16string_view rest(text);
  GUID guid{};
  // Each read takes its digits off the front of rest, so the order of these calls is the layout.
  // "00112233445566778899aabbccddeeff" gives Data1 0x00112233, Data2 0x4455, Data3 0x6677 and the
  // Data4 bytes 99 88 bb aa ff ee dd cc.
  guid.Data1 = static_cast<DWORD>(ReadHexBytes(rest, 4));
  guid.Data2 = static_cast<WORD>(ReadHexBytes(rest, 2));
  guid.Data3 = static_cast<WORD>(ReadHexBytes(rest, 2));
  StoreBytes(&guid.Data4[0], ReadHexBytes(rest, 2), 2);
  StoreBytes(&guid.Data4[2], ReadHexBytes(rest, 2), 2);
  StoreBytes(&guid.Data4[4], ReadHexBytes(rest, 4), 4);
  return guid;
}

// ---- address caps ----

// A flag that is set exactly when its condition holds.
struct ConditionalFlag {
  DWORD dwFlags;
  bool fSet;
};

constexpr DWORD kAddrFlagsAlways = LINEADDRCAPFLAGS_FWDNUMRINGS | LINEADDRCAPFLAGS_FWDSTATUSVALID |
                                   LINEADDRCAPFLAGS_FWDINTEXTADDR | LINEADDRCAPFLAGS_FWDBUSYNAADDR |
                                   LINEADDRCAPFLAGS_PARTIALDIAL | LINEADDRCAPFLAGS_PREDICTIVEDIALER |
                                   LINEADDRCAPFLAGS_TRANSFERHELD | LINEADDRCAPFLAGS_TRANSFERMAKE;
constexpr DWORD kAddrFlagsNever =
    LINEADDRCAPFLAGS_ACCEPTTOALERT | LINEADDRCAPFLAGS_ACDGROUP | LINEADDRCAPFLAGS_BLOCKIDDEFAULT |
    LINEADDRCAPFLAGS_BLOCKIDOVERRIDE | LINEADDRCAPFLAGS_COMPLETIONID | LINEADDRCAPFLAGS_CONFDROP |
    LINEADDRCAPFLAGS_CONFERENCEHELD | LINEADDRCAPFLAGS_CONFERENCEMAKE | LINEADDRCAPFLAGS_HOLDMAKESNEW |
    LINEADDRCAPFLAGS_NOPSTNADDRESSTRANSLATION | LINEADDRCAPFLAGS_PICKUPGROUPID | LINEADDRCAPFLAGS_SECURE |
    LINEADDRCAPFLAGS_SETCALLINGID | LINEADDRCAPFLAGS_SETUPCONFNULL;

}  // namespace

// ---- initialisation ---------------------------------------------------------------------------

void CTSPLine::Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData) {
  CTSPILineConnection::Init(pDevice, dwLineDeviceID, dwPos, dwItemData);
  // The frame builds lines from the stored count with no user record: they take a known GUID.
  if (dwItemData == 0) {
    // The argument is merely handed back; what matters here is the effect on the line.
    BindNextGuid(0);
    return;
  }
  {
    CObjectLockGuard lock(this);
    // dwItemData carries a pointer to the user record. The record is copied, so the line keeps no
    // pointer to the caller's object.
    m_userInfo = *reinterpret_cast<const PBXUserInfo*>(dwItemData);
    m_pDevice = dynamic_cast<CTSPDevice*>(pDevice);
    TSP_ASSERT(m_pDevice != nullptr);
    EnterCn();
    EnterE164();
  }
  // An inactive user is entered in the name maps but gets no capabilities, binding or address
  // here; ReInitFromUserInfo can supply them later. The call is outside the lock because
  // CreateFromUserInfo locks for itself and must be free of the lock while it talks to the PBX.
  if (m_userInfo.active) CreateFromUserInfo();
}

// Gives the line the next GUID, cn and id the provider has on record, and leaves it inactive until
// its user record arrives. The argument is returned in every case, so the result does not tell
// whether a record was found; without one the line stays as it was.
DWORD CTSPLine::BindNextGuid(DWORD dwArgument) {
  CTSPServiceProvider* pProvider = Provider();
  std::u16string guid;
  const std::optional<PermLineRecord> lp = pProvider != nullptr ? pProvider->NextActiveGuid(guid) : std::nullopt;
  TSP_ASSERT(lp);
  if (!lp) return dwArgument;
  // Reset below takes this same lock again, so the lock has to be re-entrant.
  CObjectLockGuard lock(this);
  // Init returns before setting m_pDevice on this path, and EnterCn does nothing without it.
  m_pDevice = dynamic_cast<CTSPDevice*>(GetDeviceInfo());
  m_userInfo.active = false;
  m_userInfo.cn = lp->cn;
  m_userInfo.guid = guid;
  // An id of 0 means none is recorded, and the line's present id stays.
  if (lp->permanentLineId != 0) SetPermanentLineID(lp->permanentLineId);
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN-b");
  EnterCn();
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN-c");
  Reset();
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN-eins");
  return dwArgument;
}

// Turns a line built from the stored GUID table, or one set up before, into the line of this user.
// Old map entries go first, then the record is copied and the new names are entered.
void CTSPLine::ReInitFromUserInfo(const PBXUserInfo& record) {
  {
    CObjectLockGuard lock(this);
    // The line took its cn from the GUID table; the user may have been renamed since, and
    // the status update that follows compares with the record copied here.
    if (record.cn != m_userInfo.cn) ForgetCn();
    // Must come before the copy: the entry to remove is looked up by the old number in m_userInfo.
    ForgetE164();
    m_userInfo = record;
    // The line counts as active whatever the record itself says.
    m_userInfo.active = true;
    EnterCn();
    EnterE164();
  }
  CreateFromUserInfo();
}

// ---- set-up from the user record --------------------------------------------------------------

void CTSPLine::CreateFromUserInfo() {
  {
    CObjectLockGuard lock(this);
    // First, because the capabilities, the call limits and the address flags are all worked out
    // from these members.
    DeriveTypeFlags();
    DebugTrace(TRC_PROVIDER,
               u"new line '%s', type '%s': likeTarvik=%i needsRegistration=%i canMakeCall=%i isTrunk=%i "
               u"isRoutePoint=%i isQueue=%i",
               m_userInfo.cn, m_userInfo.type, int{m_fLikeTarvik}, int{m_fNeedsRegistration}, int{m_fCanMakeCall},
               int{m_fIsTrunk}, int{m_fIsRoutePoint}, int{m_fIsQueue});
    DebugTrace(TRC_PROVIDER, u"         maxCallsActive=%i maxCallsOnHold=%i", m_nMaxCallsActive, m_nMaxCallsOnHold);
    FillLineCaps();
    SetPermanentGuid();
    SetLineIdOfUser();
    GetLineDevCaps().dwAddressTypes = LINEADDRESSTYPE_PHONENUMBER;
  }
  // Called without the lock, since binding makes a call to the PBX; BindUser locks only to store
  // the handle it gets. A line already bound keeps its handle.
  BindUser();
  // The first argument names the flags to change, the second their new values: CONNECTED is set
  // for a controlled line and cleared for one that is only shown.
  SetStatusFlags(LINEDEVSTATUSFLAGS_CONNECTED, IsControlled() ? LINEDEVSTATUSFLAGS_CONNECTED : 0);
  {
    CObjectLockGuard lock(this);
    ApplyLineTemplate();
    SetTraceNames(u"CTSPLine", m_userInfo.cn);
  }
  // Comes after FillLineCaps, because a new address takes its media modes, bearer modes and rate
  // from the line caps.
  CreateLineAddress(m_userInfo.e164);
  SetExtVersionInfo(0, 0xFFFFFFFF, kExtensionId[0], kExtensionId[1], kExtensionId[2], kExtensionId[3]);
}

void CTSPLine::DeriveTypeFlags() {
  const std::u16string& type = m_userInfo.type;
  m_fLikeTarvik = TypeIs(type, {u"ep", u"executive"});
  // UpdateServiceState takes a line of these types into service only while its user is registered;
  // a line of another type is always in service.
  m_fNeedsRegistration = TypeIs(type, {u"ep", u"executive", u"trunk", u"gw", u"loc"});
  m_fCanMakeCall = TypeIs(type, {u"ep", u"executive", u"gw"});
  m_fIsTrunk = type == u"trunk";
  m_fIsQueue = type == u"waiting";
  m_fIsRoutePoint = type == u"waiting";
  // Active and held limits by type: "ep" 2 and 1, "gw" 1000 and 1000, "map" 1000 and 0, "mapping"
  // 0 and 0. An unknown type gets 1000 for both and none of the flags.
  m_nMaxCallsActive = m_fLikeTarvik ? 2 : type == u"mapping" ? 0 : kManyCalls;
  m_nMaxCallsOnHold = m_fLikeTarvik                                   ? 1
                      : TypeIs(type, {u"broadcast", u"map", u"multicast"}) ? 0
                                                                          : m_nMaxCallsActive;
}

void CTSPLine::FillLineCaps() {
  LINEDEVCAPS& caps = GetLineDevCaps();
  caps.dwBearerModes = kBearerModes;
  caps.dwMaxRate = kMaxRate;
  caps.dwMediaModes = kMediaModes;
  // No tone or digit generation and monitoring, no media control, no capability flags.
  constexpr size_t kFirst = offsetof(LINEDEVCAPS, dwGenerateToneModes);
  // The range ends just before dwMaxNumActiveCalls, which is set separately below. The assertion
  // stops the build if the structure's layout no longer puts exactly 13 DWORDs in between, as the
  // memset would then clear the wrong fields.
  constexpr size_t kEnd = offsetof(LINEDEVCAPS, dwMaxNumActiveCalls);
  static_assert(kEnd - kFirst == 13 * sizeof(DWORD));
  std::memset(reinterpret_cast<BYTE*>(&caps) + kFirst, 0, kEnd - kFirst);
  caps.dwMaxNumActiveCalls = static_cast<DWORD>(m_nMaxCallsActive);
  // In HOLD mode, answering a second call puts the active one on hold, which fits the limits of
  // two active calls and one held.
  caps.dwAnswerMode = m_fLikeTarvik ? LINEANSWERMODE_HOLD : LINEANSWERMODE_NONE;
  caps.dwRingModes = 1;
  caps.dwUUIAcceptSize = caps.dwUUIAnswerSize = caps.dwUUIMakeCallSize = 0;
  caps.dwUUIDropSize = caps.dwUUISendUserUserInfoSize = caps.dwUUICallInfoSize = 0;
  caps.MinDialParams = caps.MaxDialParams = caps.DefaultDialParams = LINEDIALPARAMS{};
  caps.dwDevSpecificSize = caps.dwDevSpecificOffset = 0;
  // Added to the features already present, so those the frame has set are kept.
  caps.dwLineFeatures |= LINEFEATURE_FORWARDFWD;
  if (m_fIsTrunk) caps.dwLineFeatures &= ~LINEFEATURE_MAKECALL;
}

void CTSPLine::SetLineIdOfUser() {
  CTSPServiceProvider* pProvider = Provider();
  if (pProvider == nullptr) return;
  // A GUID that fails this test has no permanent record to look up.
  if (!IsPbxGuid(m_userInfo.guid)) {
    // No key can be named by this GUID: the line is known by its cn for the process's life.
    if (const DWORD dwId = pProvider->GetRunTimeLineID(m_userInfo.cn)) SetPermanentLineID(dwId);
    return;
  }
  // When no record comes back, the line's id is left alone.
  if (const std::optional<PermLineRecord> record = pProvider->GetPermanentLine(m_userInfo.guid, 1, m_userInfo.cn))
    SetPermanentLineID(record->permanentLineId);
}

void CTSPLine::SetPermanentGuid() {
  GUID& guid = GetLineDevCaps().PermanentLineGuid;
  const std::u16string& text = m_userInfo.guid;
  // Only the length is tested here. Text with dashes (36 characters) therefore takes the last
  // branch and gets a GUID of all 0xFF bytes, while an empty text gives the null GUID.
  if (text.size() == kGuidDigits) {
    guid = ParsePbxGuid(text);
  } else if (text.empty()) {
    guid = GUID{};
  } else {
    DebugTrace(TRC_ERRORS, u"invalid guid length <%s> on line %s", text, m_userInfo.cn);
    std::memset(&guid, 0xFF, sizeof guid);
  }
}

// ---- name --------------------------------------------------------------------------------------

void CTSPLine::ApplyLineTemplate() {
  // Run again after a rename or a new number, since the template may contain either. Without a
  // device the name stays as it is.
  if (m_pDevice != nullptr) SetName(ExpandLineTemplate(m_pDevice->Settings().lineTemplate));
}

std::u16string CTSPLine::ExpandLineTemplate(const std::u16string& lineTemplate) const {
  // Stands in for the settings when the line has no device, so the reference below is always
  // valid.
  static const DeviceSettings kNoSettings;
  const DeviceSettings& settings = m_pDevice != nullptr ? m_pDevice->Settings() : kNoSettings;
  const std::u16string portSuffix =
      settings.port != kPlainHttpPort ? platform::FormatW(u":%u", settings.port) : std::u16string();
  // The device keeps its host with the port suffix; the template places the port itself.
  std::u16string_view host(settings.host);
  // Taking the suffix off keeps the port from appearing twice. With host "pbx:8080", port 8080 and
  // cn "Ann", the template "%c@%n%p" gives "Ann@pbx:8080", not "Ann@pbx:8080:8080".
  if (!portSuffix.empty() && host.ends_with(portSuffix)) host.remove_suffix(portSuffix.size());
  const auto userUrl = [&] { return m_userInfo.h323 + u"@" + std::u16string(host) + portSuffix; };

  std::u16string name;
  for (size_t i = 0; i < lineTemplate.size(); ++i) {
    if (lineTemplate[i] != u'%') {
      name += lineTemplate[i];
      continue;
    }
    // A single % at the very end of the template is dropped.
    if (++i == lineTemplate.size()) break;
    switch (const char16_t c = lineTemplate[i]) {
      case u'c': name += m_userInfo.cn; break;
      case u'd': name += m_userInfo.dn; break;
      case u'e': name += m_userInfo.e164; break;
      case u'h': name += m_userInfo.h323; break;
      case u'n': name += host; break;
      case u'P': name += platform::FormatW(u"%u", settings.port); break;
      case u'p': name += portSuffix; break;
      case u'u': name += userUrl(); break;
      case u'U': name += u"h323://" + userUrl(); break;
      // "%%" gives "%", and an unknown letter stands for itself: "%x" gives "x".
      default: name += c; break;
    }
  }
  return name;
}

// ---- the device's name maps --------------------------------------------------------------------

void CTSPLine::EnterCn() {
  if (m_pDevice != nullptr) m_pDevice->AddCn(this, m_userInfo.cn);
}

// Only this line's entry: another line may hold the name.
void CTSPLine::ForgetCn() {
  // The lookup asks for the base class, so whatever kind of object holds the name can be compared
  // with this line. Call it while m_userInfo.cn is still the old name.
  if (m_pDevice != nullptr && m_pDevice->FindByCn<CTSPIBaseObject>(m_userInfo.cn) == this)
    m_pDevice->RemoveCn(m_userInfo.cn);
}

void CTSPLine::EnterE164() {
  // Lines without a number stay out of the map; otherwise they would all share the empty key.
  if (m_pDevice != nullptr && !m_userInfo.e164.empty()) m_pDevice->AddE164(this, m_userInfo.e164);
}

// As with ForgetCn, this works from the number still in m_userInfo and removes the entry only if
// it is this line's own.
void CTSPLine::ForgetE164() {
  if (m_pDevice != nullptr && !m_userInfo.e164.empty() &&
      m_pDevice->FindByE164<CTSPIBaseObject>(m_userInfo.e164) == this)
    m_pDevice->RemoveE164(m_userInfo.e164);
}

// ---- the address -------------------------------------------------------------------------------

void CTSPLine::CreateLineAddress(const std::u16string& e164) {
  const std::u16string number = e164.empty() ? std::u16string(kNoNumber) : e164;
  const std::u16string name = m_userInfo.cn + u" E164";
  CTSPIAddressInfo* pAddress = GetAddress(0);
  if (pAddress != nullptr) {
    // A line set up again keeps its one address.
    pAddress->SetName(name.c_str());
    // The call limits are not passed on this branch; SetAddressCaps below writes them for a kept
    // address and a new one alike.
    pAddress->SetDialableAddress(number.c_str());
  } else {
    const LINEDEVCAPS& caps = GetLineDevCaps();
    const auto maxActive = static_cast<DWORD>(m_nMaxCallsActive);
    const auto maxOnHold = static_cast<DWORD>(m_nMaxCallsOnHold);
    // The held limit is given twice, for held calls and for those held pending transfer; the two
    // zeros rule out conferences.
    pAddress = CreateAddress(number.c_str(), name.c_str(), true, true, caps.dwMediaModes, caps.dwBearerModes, 0,
                             caps.dwMaxRate, nullptr, maxActive, maxOnHold, maxOnHold, 0, 0);
  }
  TSP_ASSERT(pAddress != nullptr);
  SetAddressCaps(pAddress);
}

void CTSPLine::SetAddressCaps(CTSPIAddressInfo* pAddress) {
  if (pAddress == nullptr) return;
  // Parking is offered only if the device has a park line, because OnPark can send a call nowhere
  // else.
  const bool fParkLine = m_pDevice != nullptr && m_pDevice->GetParkLine() != nullptr;
  const ConditionalFlag conditional[] = {
      {LINEADDRCAPFLAGS_AUTORECONNECT | LINEADDRCAPFLAGS_DESTOFFHOOK | LINEADDRCAPFLAGS_ORIGOFFHOOK, m_fLikeTarvik},
      {LINEADDRCAPFLAGS_DIALED, m_fCanMakeCall},
      {LINEADDRCAPFLAGS_NOEXTERNALCALLS, !m_fCanMakeCall},
      {LINEADDRCAPFLAGS_NOINTERNALCALLS, m_fIsTrunk},
      {LINEADDRCAPFLAGS_PICKUPCALLWAIT, !m_fIsTrunk},
      {LINEADDRCAPFLAGS_QUEUE, m_fIsQueue},
      {LINEADDRCAPFLAGS_ROUTEPOINT, m_fIsRoutePoint},
  };
  CObjectLockGuard lock(pAddress);
  LINEADDRESSCAPS& caps = pAddress->GetAddressCaps();
  // Flags in neither list keep the value the frame gave them, unless the table below decides them.
  DWORD dwFlags = (caps.dwAddrCapFlags | kAddrFlagsAlways) & ~kAddrFlagsNever;
  // Each entry is cleared as well as set, so a line set up again with another type loses the flags
  // of the old one. A trunk, for example, gains NOINTERNALCALLS and loses PICKUPCALLWAIT.
  for (const ConditionalFlag& flag : conditional) dwFlags = flag.fSet ? dwFlags | flag.dwFlags : dwFlags & ~flag.dwFlags;
  caps.dwAddrCapFlags = dwFlags;
  caps.dwMaxNumActiveCalls = static_cast<DWORD>(m_nMaxCallsActive);
  caps.dwMaxNumOnHoldCalls = caps.dwMaxNumOnHoldPendingCalls = static_cast<DWORD>(m_nMaxCallsOnHold);
  caps.dwMaxNumConference = caps.dwMaxNumTransConf = 0;
  caps.dwRemoveFromConfCaps = caps.dwRemoveFromConfState = 0;
  caps.dwTransferModes = LINETRANSFERMODE_TRANSFER;
  // Non-directed is the one mode OnPark accepts; it refuses others with LINEERR_INVALPARKMODE.
  caps.dwParkModes = fParkLine ? LINEPARKMODE_NONDIRECTED : 0;
  caps.dwForwardModes = kForwardModes;
  caps.dwMaxForwardEntries = kMaxForwardEntries;
  caps.dwMaxSpecificEntries = kMaxSpecificEntries;
  caps.dwMinFwdNumRings = kMinFwdNumRings;
  caps.dwMaxFwdNumRings = kMaxFwdNumRings;
  caps.dwMaxCallCompletions = caps.dwCallCompletionConds = caps.dwCallCompletionModes = 0;
  caps.dwMaxCallDataSize = kMaxCallDataSize;
  caps.dwCallFeatures2 |= LINECALLFEATURE2_TRANSFERNORM;
  if (fParkLine) caps.dwCallFeatures2 |= LINECALLFEATURE2_PARKNONDIRECT;
}
