// A line set up from its PBX user record: type flags and limits, line capabilities, the
// permanent GUID and id, the name from the device's template, and its one address with the
// address capabilities of its type.
#include <array>
#include <cstring>

#include "line_setup_fixture.h"

namespace line_setup_test {
namespace {

// Expected results for one user type. The same two limits are checked on the line, in its device
// capabilities and in its address capabilities, so a change to a type's limits has to reach all
// three places.
struct TypeCase {
  const char16_t* type;
  bool likeTarvik, needsRegistration, canMakeCall, isTrunk, isQueue, isRoutePoint;
  int maxActive, maxOnHold;
};

// The comparison is exact: "EP" is no endpoint.
const TypeCase kTypes[] = {
    {u"ep", true, true, true, false, false, false, 2, 1},
    {u"executive", true, true, true, false, false, false, 2, 1},
    {u"gw", false, true, true, false, false, false, 1000, 1000},
    {u"trunk", false, true, false, true, false, false, 1000, 1000},
    {u"loc", false, true, false, false, false, false, 1000, 1000},
    {u"waiting", false, false, false, false, true, true, 1000, 1000},
    {u"mapping", false, false, false, false, false, false, 0, 0},
    {u"map", false, false, false, false, false, false, 1000, 0},
    {u"broadcast", false, false, false, false, false, false, 1000, 0},
    {u"multicast", false, false, false, false, false, false, 1000, 0},
    {u"EP", false, false, false, false, false, false, 1000, 1000},
    {u"", false, false, false, false, false, false, 1000, 1000},
};

// Each row sets up a line of its own, under a name made from its type, such as "u-ep", so no two
// rows share an entry in the device's name table. The row with the empty type becomes "u-".
TEST_F(LineSetupTest, TypeFlagsAndLimitsFollowTheUserType) {
  Configure({});
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type)));
    CTSPLine* line = NewLine(User(u"u-" + std::u16string(c.type), c.type));
    EXPECT_EQ(line->LikeTarvik(), c.likeTarvik);
    EXPECT_EQ(line->NeedsRegistration(), c.needsRegistration);
    EXPECT_EQ(line->CanMakeCall(), c.canMakeCall);
    EXPECT_EQ(line->IsTrunk(), c.isTrunk);
    EXPECT_EQ(line->IsQueue(), c.isQueue);
    EXPECT_EQ(line->IsRoutePoint(), c.isRoutePoint);
    EXPECT_EQ(line->MaxCallsActive(), c.maxActive);
    EXPECT_EQ(line->MaxCallsOnHold(), c.maxOnHold);
    const LINEDEVCAPS& caps = line->GetLineDevCaps();
    EXPECT_EQ(caps.dwMaxNumActiveCalls, static_cast<DWORD>(c.maxActive));
    // Only the two types with likeTarvik set, "ep" and "executive", put the active call on hold
    // when another is answered.
    EXPECT_EQ(caps.dwAnswerMode, c.likeTarvik ? LINEANSWERMODE_HOLD : LINEANSWERMODE_NONE);
    // Forwarding is offered whatever the type, even for "mapping", whose call limits are both 0.
    EXPECT_NE(caps.dwLineFeatures & LINEFEATURE_FORWARDFWD, 0u);
    if (c.isTrunk) {
      EXPECT_EQ(caps.dwLineFeatures & LINEFEATURE_MAKECALL, 0u);
    }
    const LINEADDRESSCAPS& addressCaps = line->GetAddress(0)->GetAddressCaps();
    EXPECT_EQ(addressCaps.dwMaxNumActiveCalls, static_cast<DWORD>(c.maxActive));
    EXPECT_EQ(addressCaps.dwMaxNumOnHoldCalls, static_cast<DWORD>(c.maxOnHold));
    // The limit for calls on hold pending transfer is the same number as the one for held calls: 1
    // for "ep", 1000 for "gw".
    EXPECT_EQ(addressCaps.dwMaxNumOnHoldPendingCalls, static_cast<DWORD>(c.maxOnHold));
  }
}

TEST_F(LineSetupTest, AnActiveUserGetsCapsIdNameAddressAndTheExtension) {
  Configure({.lineTemplate = u"%c at %n"});
  const std::u16string guid = u"0123456789abcdef0123456789abcdef";
  CTSPLine* line = NewLine(User(u"anna").E164(u"201").Guid(guid));
  const LINEDEVCAPS& caps = line->GetLineDevCaps();
  EXPECT_EQ(caps.dwBearerModes, LINEBEARERMODE_VOICE | LINEBEARERMODE_SPEECH | LINEBEARERMODE_DATA);
  EXPECT_EQ(caps.dwMaxRate, 64000u);
  EXPECT_EQ(caps.dwMediaModes, 0x126u);
  // Walks the structure as an array of DWORDs, both ends included. This works because TAPI
  // declares the tone, digit, timeout and media control members one after another up to
  // dwDevCapFlags, with nothing but DWORDs between them.
  for (const DWORD* p = &caps.dwGenerateToneModes; p <= &caps.dwDevCapFlags; ++p) EXPECT_EQ(*p, 0u);
  EXPECT_EQ(caps.dwRingModes, 1u);
  EXPECT_EQ(caps.dwUUIMakeCallSize, 0u);
  EXPECT_EQ(caps.dwAddressTypes, LINEADDRESSTYPE_PHONENUMBER);
  // The permanent line id is the one the provider keeps for the GUID, and active.
  const std::optional<PermLineRecord> record = sp_.GetPermanentLine(guid, 1, u"anna");
  // An ASSERT, because the next lines dereference the optional; without a record the test has to
  // stop here.
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(line->GetPermanentDeviceID(), record->permanentLineId);
  // The id is kept in two places, in the line itself and in the capabilities TAPI reads, and both
  // must match the provider's record.
  EXPECT_EQ(caps.dwPermanentLineID, record->permanentLineId);
  EXPECT_EQ(line->GetName(), u"anna at pbx.lab");
  EXPECT_EQ(device_->FindByCn(u"anna"), line);
  EXPECT_EQ(device_->FindByE164(u"201"), line);
  // No PBX session: the line is shown, not controlled.
  EXPECT_FALSE(line->IsControlled());
  EXPECT_EQ(StatusFlags(line) & LINEDEVSTATUSFLAGS_CONNECTED, 0u);
  // Four DWORDs, the size of TAPI's extension id. They are zeroed so that the comparison never
  // reads leftover stack contents.
  DWORD extension[4] = {};
  EXPECT_EQ(line->GetExtensionID(extension), 0);
  EXPECT_EQ(std::memcmp(extension, CTSPLine::kExtensionId, sizeof extension), 0);
  ASSERT_EQ(line->GetAddressCount(), 1u);
  EXPECT_EQ(line->GetAddress(0)->GetDialableAddress(), u"201");
  // The address name is built from the user's name and a fixed suffix; the device's line template
  // has no part in it.
  EXPECT_EQ(line->GetAddress(0)->GetName(), u"anna E164");
}

// An inactive user's line can already be found by name, but it has no address until
// ReInitFromUserInfo runs.
TEST_F(LineSetupTest, AnInactiveUserWaitsForActivationAndThenGetsItsAddress) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna").E164(u"201").Inactive());
  EXPECT_FALSE(line->IsActive());
  EXPECT_EQ(line->GetAddressCount(), 0u);
  EXPECT_EQ(device_->FindByCn(u"anna"), line);

  // The record still says inactive, yet the line comes out active: the second set-up itself
  // activates the line, not the flag in the record.
  line->ReInitFromUserInfo(User(u"anna").E164(u"201").Inactive());
  EXPECT_TRUE(line->IsActive());
  EXPECT_EQ(line->GetAddressCount(), 1u);
  EXPECT_EQ(line->GetName(), u"anna");
  EXPECT_EQ(device_->FindByE164(u"201"), line);
  // Set up a second time, the line keeps its one address.
  line->ReInitFromUserInfo(User(u"anna").E164(u"209"));
  ASSERT_EQ(line->GetAddressCount(), 1u);
  // The existing address takes the new number, 201 becoming 209, instead of a second address being
  // added beside it.
  EXPECT_EQ(line->GetAddress(0)->GetDialableAddress(), u"209");
}

// The placeholder stands in for an empty number, so the address still has a dialable string.
TEST_F(LineSetupTest, ALineWithoutNumberDialsAsHashes) {
  Configure({});
  CTSPLine* line = NewLine(User(u"queue-1", u"waiting"));
  ASSERT_EQ(line->GetAddressCount(), 1u);
  EXPECT_EQ(line->GetAddress(0)->GetDialableAddress(), u"###");
}

// A line the frame makes before any user record takes the next known GUID, inactive; its user
// record later makes it active under its current name.
TEST_F(LineSetupTest, AStoredLineTakesTheNextKnownGuidAndIsRenamedOnActivation) {
  Configure({});
  const std::u16string guidA = u"000000000000000000000000000000AA";
  const std::u16string guidB = u"000000000000000000000000000000BB";
  // This record is marked inactive, so the stored line must pass it over and take guidB, although
  // both are known to the provider.
  sp_.AddPermRecord(guidA, {.permanentLineId = 0x00010005, .active = 0, .cn = u"gone"});
  sp_.AddPermRecord(guidB, {.permanentLineId = 0x00020005, .active = 1, .cn = u"bert"});
  // Puts the search for the next known GUID back at the start, so that the result does not depend
  // on where an earlier search stopped.
  sp_.PermanentLineIds().RewindCursor();
  CTSPLine* line = NewStoredLine();
  EXPECT_FALSE(line->IsActive());
  EXPECT_EQ(line->GetGuid(), guidB);
  EXPECT_EQ(line->GetCn(), u"bert");
  EXPECT_EQ(line->GetPermanentDeviceID(), 0x00020005u);
  EXPECT_EQ(device_->FindByCn(u"bert"), line);
  EXPECT_EQ(line->GetAddressCount(), 0u);

  // Same GUID, different name: the GUID ties the record to the line. The entry for "bert" must go
  // and "bertha" take its place, while the permanent id stays the same, since it belongs to the
  // GUID and not to the name.
  line->ReInitFromUserInfo(User(u"bertha").Guid(guidB).E164(u"202"));
  EXPECT_TRUE(line->IsActive());
  EXPECT_EQ(device_->FindByCn(u"bert"), nullptr);
  EXPECT_EQ(device_->FindByCn(u"bertha"), line);
  EXPECT_EQ(device_->FindByE164(u"202"), line);
  EXPECT_EQ(line->GetPermanentDeviceID(), 0x00020005u);
  EXPECT_EQ(line->GetAddressCount(), 1u);
}

// ---- the permanent GUID ----

struct GuidCase {
  const char* label;
  const char16_t* text;
  // The GUID as it lies in memory. The first three fields are little-endian numbers, so a text
  // starting "01234567" is expected as 67 45 23 01.
  std::array<BYTE, 16> bytes;
  bool traced;  // "invalid guid length"
};

// Digits are combined by OR, not by addition. In "4455667Z" the last digit gives 0x44556670 | 0xFF
// = 0x445566FF, stored as FF 66 55 44; adding would carry into the next byte. In the fourth group
// "00x0" the 0xFF is shifted by one nibble to 0x0FF0, stored as F0 0F. A wrong length gives all FF
// and a trace, but an empty text gives all zeros and no trace.
const GuidCase kGuids[] = {
    // Data1, Data2, Data3 as numbers; the fourth group read as a 16-bit number, so "0011"
    // lands as 11 00; then "2233" and "44556677" the same way.
    {"upper case",
     u"0123456789ABCDEF0011223344556677",
     {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x11, 0x00, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44},
     false},
    {"lower case",
     u"0123456789abcdef0011223344556677",
     {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x11, 0x00, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44},
     false},
    // A non-hex character counts as 0xFF in its nibble and spills into the nibble above.
    {"non-hex first digit",
     u"G1234567000000000000000000000000",
     {0x67, 0x45, 0x23, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     false},
    {"non-hex last digit",
     u"0000000000000000000000004455667Z",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x66, 0x55, 0x44},
     false},
    {"non-hex in the fourth group",
     u"000000000000000000x0000000000000",
     {0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x0F, 0, 0, 0, 0, 0, 0},
     false},
    {"31 characters",
     u"0123456789ABCDEF001122334455667",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     true},
    {"33 characters",
     u"0123456789ABCDEF00112233445566778",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     true},
    {"empty", u"", {}, false},
};

TEST_F(LineSetupTest, ThePermanentGuidIsReadFromTheUsersGuidText) {
  Configure({});
  int n = 0;
  for (const GuidCase& c : kGuids) {
    SCOPED_TRACE(c.label);
    // Drops the traces of the rows before. Otherwise the "33 characters" row would also count the
    // trace left by "31 characters" and find two instead of one.
    platform::ClearDebugOutput();
    CTSPLine* line = NewLine(User(u"g" + std::u16string(1, static_cast<char16_t>(u'a' + n++))).Guid(c.text));
    std::array<BYTE, 16> bytes{};
    std::memcpy(bytes.data(), &line->GetLineDevCaps().PermanentLineGuid, bytes.size());
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(TraceCount(u"invalid guid length"), c.traced ? 1u : 0u);
  }
}

// ---- the line name ----

struct TemplateCase {
  const char16_t* lineTemplate;
  // Port 80 counts as the default: %p, %u and %U leave it out, while %P writes it all the same.
  DWORD port;
  const char16_t* name;
};

// An unknown sequence loses only its percent sign, so "%x%c" gives "x" and then the name. A single
// percent sign at the end of the template is dropped, and a doubled one gives one.
const TemplateCase kTemplates[] = {
    {u"%c", 80, u"anna"},
    {u"%d", 80, u"Anna Berg"},
    {u"%e", 80, u"201"},
    {u"%h", 80, u"anna.h"},
    {u"%n", 80, u"pbx.lab"},
    {u"%n", 8080, u"pbx.lab"},
    {u"%P", 80, u"80"},
    {u"%P", 8080, u"8080"},
    {u"%p", 80, u""},
    {u"%p", 8080, u":8080"},
    {u"%u", 80, u"anna.h@pbx.lab"},
    {u"%u", 8080, u"anna.h@pbx.lab:8080"},
    {u"%U", 80, u"h323://anna.h@pbx.lab"},
    {u"%U", 8080, u"h323://anna.h@pbx.lab:8080"},
    {u"%c (%e) on %n%p", 8080, u"anna (201) on pbx.lab:8080"},
    {u"100%%", 80, u"100%"},
    {u"%x%c", 80, u"xanna"},
    {u"line %c%", 80, u"line anna"},
    {u"%", 80, u""},
    {u"", 80, u""},
};

TEST_F(LineSetupTest, TheLineTemplateExpandsEverySequence) {
  const User anna = User(u"anna").Dn(u"Anna Berg").E164(u"201").H323(u"anna.h");
  Configure({});
  CTSPLine* line = NewLine(anna);
  for (const TemplateCase& c : kTemplates) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " template #" << (&c - kTemplates));
    // The host and port come from the device's settings, not from the template argument, so the
    // device is configured again for each row. The line was made before the loop and must follow
    // the current settings.
    Configure({.port = c.port, .lineTemplate = c.lineTemplate});
    EXPECT_EQ(line->ExpandLineTemplate(c.lineTemplate), c.name);
  }
  // The line takes its name from the device's template when it is set up.
  Configure({.port = 8080, .lineTemplate = u"%U"});
  // A new line is needed here, since the name is taken during set-up. The copied record keeps the
  // name and H.323 id and changes only the type.
  EXPECT_EQ(NewLine(User(anna).Type(u"gw"))->GetName(), u"h323://anna.h@pbx.lab:8080");
}

// ---- address capabilities ----

struct AddressCase {
  const char16_t* type;
  DWORD setFlags;  // beside those every line has
};

constexpr DWORD kAlways = LINEADDRCAPFLAGS_FWDNUMRINGS | LINEADDRCAPFLAGS_FWDSTATUSVALID |
                          LINEADDRCAPFLAGS_FWDINTEXTADDR | LINEADDRCAPFLAGS_FWDBUSYNAADDR |
                          LINEADDRCAPFLAGS_PARTIALDIAL | LINEADDRCAPFLAGS_PREDICTIVEDIALER |
                          LINEADDRCAPFLAGS_TRANSFERHELD | LINEADDRCAPFLAGS_TRANSFERMAKE;
// Expected only for the "ep" row; the gateway can dial as well but does not get these flags.
constexpr DWORD kOffHook =
    LINEADDRCAPFLAGS_AUTORECONNECT | LINEADDRCAPFLAGS_DESTOFFHOOK | LINEADDRCAPFLAGS_ORIGOFFHOOK;

// DIALED appears on just those rows whose type can make calls in kTypes, "ep" and "gw". The trunk
// is the one row without PICKUPCALLWAIT.
const AddressCase kAddressCases[] = {
    {u"ep", kOffHook | LINEADDRCAPFLAGS_DIALED | LINEADDRCAPFLAGS_PICKUPCALLWAIT},
    {u"gw", LINEADDRCAPFLAGS_DIALED | LINEADDRCAPFLAGS_PICKUPCALLWAIT},
    {u"trunk", LINEADDRCAPFLAGS_NOEXTERNALCALLS | LINEADDRCAPFLAGS_NOINTERNALCALLS},
    {u"waiting", LINEADDRCAPFLAGS_NOEXTERNALCALLS | LINEADDRCAPFLAGS_PICKUPCALLWAIT | LINEADDRCAPFLAGS_QUEUE |
                     LINEADDRCAPFLAGS_ROUTEPOINT},
    {u"loc", LINEADDRCAPFLAGS_NOEXTERNALCALLS | LINEADDRCAPFLAGS_PICKUPCALLWAIT},
};

// Whatever the frame set before, the flags come out exactly as the type says; only FWDCONSULT
// keeps the frame's value.
TEST_F(LineSetupTest, AddressCapFlagsFollowTheTypeWhateverTheFrameSet) {
  Configure({});
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type)));
    CTSPLine* line = NewLine(User(u"a-" + std::u16string(c.type), c.type));
    CTSPIAddressInfo* address = line->GetAddress(0);
    ASSERT_NE(address, nullptr);
    // Starting from all bits clear shows that the required flags get set; starting from all bits
    // set shows that the others get cleared. One starting value alone would miss half of the rule.
    for (const DWORD before : {0u, 0xFFFFFFFFu}) {
      address->GetAddressCaps().dwAddrCapFlags = before;
      line->SetAddressCaps(address);
      // The last term is 0 in the first pass and FWDCONSULT in the second, the one bit expected to
      // survive from the earlier value.
      EXPECT_EQ(address->GetAddressCaps().dwAddrCapFlags, kAlways | c.setFlags | (before & LINEADDRCAPFLAGS_FWDCONSULT));
    }
  }
}

TEST_F(LineSetupTest, AddressLimitsAndParkModesDependOnTheDevicesParkLine) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna"));
  // A reference to the address's own structure, not a copy, so the checks after the second
  // SetAddressCaps see the new values.
  const LINEADDRESSCAPS& caps = line->GetAddress(0)->GetAddressCaps();
  EXPECT_EQ(caps.dwTransferModes, LINETRANSFERMODE_TRANSFER);
  EXPECT_EQ(caps.dwForwardModes, 0xFFFu);
  EXPECT_EQ(caps.dwMaxForwardEntries, 16u);
  EXPECT_EQ(caps.dwMaxSpecificEntries, 16u);
  EXPECT_EQ(caps.dwMinFwdNumRings, 1u);
  EXPECT_EQ(caps.dwMaxFwdNumRings, 20u);
  EXPECT_EQ(caps.dwMaxCallDataSize, 1024u);
  EXPECT_EQ(caps.dwMaxNumConference, 0u);
  EXPECT_EQ(caps.dwMaxNumTransConf, 0u);
  EXPECT_EQ(caps.dwMaxCallCompletions, 0u);
  EXPECT_EQ(caps.dwParkModes, 0u);
  EXPECT_NE(caps.dwCallFeatures2 & LINECALLFEATURE2_TRANSFERNORM, 0u);
  EXPECT_EQ(caps.dwCallFeatures2 & LINECALLFEATURE2_PARKNONDIRECT, 0u);

  CTSPLine* park = NewLine(User(u"_PARK_", u"waiting"));
  // Making the park user's line does not register it as the park line, so the test does that
  // directly.
  device_->SetParkLine(park, true);
  // The park modes are worked out when SetAddressCaps runs, so the line that was set up before the
  // park line existed is put through it again.
  line->SetAddressCaps(line->GetAddress(0));
  EXPECT_EQ(caps.dwParkModes, LINEPARKMODE_NONDIRECTED);
  EXPECT_NE(caps.dwCallFeatures2 & LINECALLFEATURE2_PARKNONDIRECT, 0u);
}

}  // namespace
}  // namespace line_setup_test
