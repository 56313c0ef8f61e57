// Layout and value checks of the phone, agent, dialing-location and provider-interface
// definitions. The sizes are asserted in the headers; here are the offsets the system reads
// and writes by hand, and the value families where a slip would go unnoticed.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#include <vector>

#include "platform/tspi.h"  // first: it must compile on its own

namespace {

// ---- offsets -----------------------------------------------------------------------------
// Version boundaries: older phones get the structures cut before these fields.
static_assert(offsetof(PHONECAPS, dwDeviceClassesSize) == 144);
// 28 bytes separate this GUID from dwPhoneFeatures at 152. A DWORD added or dropped between them
// would shift it by 4 and stop the build here.
static_assert(offsetof(PHONECAPS, PermanentPhoneGuid) == 180);
// A structure cut before this field is 36 bytes long, so the offset doubles as the size of the
// shorter form.
static_assert(offsetof(PHONEBUTTONINFO, dwButtonState) == 36);

// Fields filled through AddDataBlock/AddStringBlock by offset.
static_assert(offsetof(PHONECAPS, dwPhoneFeatures) == 152);
// Code that stores through a numeric offset gets no help from the compiler: if the field moved,
// the write would land in a neighbour. These asserts tie such offsets to the declarations.
static_assert(offsetof(PHONESTATUS, dwLampModesOffset) == 80);
static_assert(offsetof(LINEAGENTCAPS, dwAgentExtensionIDListOffset) == 52);
// The GUID follows the DWORD at 52 directly, so 52 + 4 = 56 and no padding may appear between
// them.
static_assert(offsetof(LINEAGENTCAPS, ProxyGUID) == 56);
static_assert(offsetof(LINEAGENTSTATUS, dwActivityOffset) == 40);
static_assert(offsetof(LINEAGENTGROUPENTRY, dwNameOffset) == 20);

// Packed: the 8-byte members sit where TAPI puts them, not on 8-byte boundaries.
static_assert(offsetof(LINEAGENTINFO, cyOverallCallRate) == 24);
// 20 and 60 are not multiples of 8. With natural 8-byte alignment these members would move to 24
// and 64, so a lost packing directive shows up in these two lines, while an offset of 24 can hold
// with or without packing.
static_assert(offsetof(LINEAGENTSESSIONINFO, dateSessionStartTime) == 20);
static_assert(offsetof(LINEAGENTSESSIONINFO, cyACDCallRate) == 60);

// Proxy request bodies start after the 28-byte header.
static_assert(offsetof(LINEPROXYREQUEST, SetAgentState.dwNextAgentState) == 36);
// Subtracting the 28-byte header gives the position inside the body. AgentCaps is at 4, after one
// DWORD; Params is at 12, after three; QueueList is at 16, after a GUID. The bodies are
// alternatives that share the same start, so a changed header size would break all of these
// asserts together.
static_assert(offsetof(LINEPROXYREQUEST, GetAgentCaps.AgentCaps) == 32);
static_assert(offsetof(LINEPROXYREQUEST, AgentSpecific.Params) == 40);
static_assert(offsetof(LINEPROXYREQUEST, GetQueueList.QueueList) == 44);

// The location loader walks these entries by their documented positions.
static_assert(offsetof(LINELOCATIONENTRY, dwCountryID) == 52);
// 64 is three DWORDs past dwCountryID at 52. Location entries lie one after another in an array,
// so an entry of the wrong length would misplace the entries behind it too, with the error growing
// at each step.
static_assert(offsetof(LINELOCATIONENTRY, dwCancelCallWaitingOffset) == 64);
// The rule strings are described by pairs of size and offset. The long-distance pair starts at 28
// and the international pair ends with the offset at 40, so these two asserts enclose both pairs.
static_assert(offsetof(LINECOUNTRYENTRY, dwLongDistanceRuleSize) == 28);
static_assert(offsetof(LINECOUNTRYENTRY, dwInternationalRuleOffset) == 40);

// ---- handles and messages ----------------------------------------------------------------
static_assert(sizeof(HDRVLINE) == sizeof(void*) && sizeof(HTAPIDIALOGINSTANCE) == sizeof(void*));
// Handles have the size of a pointer but must stay distinct types, so that passing a line handle
// where a call handle belongs fails to compile. Declaring them as plain `void*` or as integers
// would make them convertible and trip these asserts.
static_assert(!std::is_convertible_v<HDRVLINE, HDRVCALL>);
static_assert(!std::is_convertible_v<HTAPICALL, HDRVCALL>);
static_assert(!std::is_convertible_v<HLINEAPP, HPHONEAPP>);
// These two are the exception: both are plain DWORDs, so the compiler will not notice when one is
// passed for the other or for some unrelated number.
static_assert(std::is_same_v<HAGENT, DWORD> && std::is_same_v<DRV_REQUESTID, DWORD>);

// Message numbers are agreed between provider and system, so the exact values matter, not just
// that they differ. 501, 502 and 505 are not pinned here.
static_assert(LINE_NEWCALL == 500 && LINE_CREATEDIALOGINSTANCE == 503 &&
              LINE_SENDDIALOGINSTANCEDATA == 504 && LINE_QOSINFO == 506);

// ---- value families ----------------------------------------------------------------------
TEST(TapiPhoneErrors, AreDistinctNegativeAndInThePhoneRange) {
  // The list is kept by hand, so a code added to the header is checked only once it is added here.
  // Brace initialisation also rejects a constant that does not fit LONG, which catches a code
  // defined as a large positive number where LONG has 32 bits.
  const LONG codes[] = {
      PHONEERR_ALLOCATED,
      PHONEERR_BADDEVICEID,
      PHONEERR_INCOMPATIBLEAPIVERSION,
      PHONEERR_INCOMPATIBLEEXTVERSION,
      PHONEERR_INIFILECORRUPT,
      PHONEERR_INUSE,
      PHONEERR_INVALAPPHANDLE,
      PHONEERR_INVALAPPNAME,
      PHONEERR_INVALBUTTONLAMPID,
      PHONEERR_INVALBUTTONMODE,
      PHONEERR_INVALBUTTONSTATE,
      PHONEERR_INVALDATAID,
      PHONEERR_INVALDEVICECLASS,
      PHONEERR_INVALEXTVERSION,
      PHONEERR_INVALHOOKSWITCHDEV,
      PHONEERR_INVALHOOKSWITCHMODE,
      PHONEERR_INVALLAMPMODE,
      PHONEERR_INVALPARAM,
      PHONEERR_INVALPHONEHANDLE,
      PHONEERR_INVALPHONESTATE,
      PHONEERR_INVALPOINTER,
      PHONEERR_INVALPRIVILEGE,
      PHONEERR_INVALRINGMODE,
      PHONEERR_NODEVICE,
      PHONEERR_NODRIVER,
      PHONEERR_NOMEM,
      PHONEERR_NOTOWNER,
      PHONEERR_OPERATIONFAILED,
      PHONEERR_OPERATIONUNAVAIL,
      PHONEERR_RESOURCEUNAVAIL,
      PHONEERR_REQUESTOVERRUN,
      PHONEERR_STRUCTURETOOSMALL,
      PHONEERR_UNINITIALIZED,
      PHONEERR_REINIT,
      PHONEERR_DISCONNECTED,
      PHONEERR_SERVICE_NOT_RUNNING,
  };
  std::set<LONG> seen;
  for (LONG code : codes) {
    // Callers tell a request id (positive) from an error by its sign.
    EXPECT_LT(code, 0) << std::hex << code;
    // The mask drops the low byte, so the family may use 0x90000000 to 0x900000FF. For example,
    // 0x90000010 & 0xFFFFFF00 gives 0x90000000. The cast keeps the bit pattern and makes the
    // comparison unsigned.
    EXPECT_EQ(static_cast<DWORD>(code) & 0xFFFFFF00u, 0x90000000u) << std::hex << code;
    // `insert` reports false in `second` when the value is already in the set, so the repeat is
    // named at the later of the two entries.
    EXPECT_TRUE(seen.insert(code).second) << "duplicate 0x" << std::hex << code;
  }
}

// Flags that are combined within one DWORD and so must not overlap. The name serves only to
// identify the family in failure messages.
struct FlagFamily {
  const char* name;
  std::vector<DWORD> flags;
};

TEST(TapiFlagFamilies, HoldDistinctSingleBits) {
  const FlagFamily families[] = {
      {"PHONEFEATURE",
       {PHONEFEATURE_GETBUTTONINFO,
        PHONEFEATURE_GETDATA,
        PHONEFEATURE_GETDISPLAY,
        PHONEFEATURE_GETGAINHANDSET,
        PHONEFEATURE_GETGAINSPEAKER,
        PHONEFEATURE_GETGAINHEADSET,
        PHONEFEATURE_GETHOOKSWITCHHANDSET,
        PHONEFEATURE_GETHOOKSWITCHSPEAKER,
        PHONEFEATURE_GETHOOKSWITCHHEADSET,
        PHONEFEATURE_GETLAMP,
        PHONEFEATURE_GETRING,
        PHONEFEATURE_GETVOLUMEHANDSET,
        PHONEFEATURE_GETVOLUMESPEAKER,
        PHONEFEATURE_GETVOLUMEHEADSET,
        PHONEFEATURE_SETBUTTONINFO,
        PHONEFEATURE_SETDATA,
        PHONEFEATURE_SETDISPLAY,
        PHONEFEATURE_SETGAINHANDSET,
        PHONEFEATURE_SETGAINSPEAKER,
        PHONEFEATURE_SETGAINHEADSET,
        PHONEFEATURE_SETHOOKSWITCHHANDSET,
        PHONEFEATURE_SETHOOKSWITCHSPEAKER,
        PHONEFEATURE_SETHOOKSWITCHHEADSET,
        PHONEFEATURE_SETLAMP,
        PHONEFEATURE_SETRING,
        PHONEFEATURE_SETVOLUMEHANDSET,
        PHONEFEATURE_SETVOLUMESPEAKER,
        PHONEFEATURE_SETVOLUMEHEADSET,
        PHONEFEATURE_GENERICPHONE}},
      {"PHONESTATE",
       {PHONESTATE_OTHER,
        PHONESTATE_CONNECTED,
        PHONESTATE_DISCONNECTED,
        PHONESTATE_OWNER,
        PHONESTATE_MONITORS,
        PHONESTATE_DISPLAY,
        PHONESTATE_LAMP,
        PHONESTATE_RINGMODE,
        PHONESTATE_RINGVOLUME,
        PHONESTATE_HANDSETHOOKSWITCH,
        PHONESTATE_HANDSETVOLUME,
        PHONESTATE_HANDSETGAIN,
        PHONESTATE_SPEAKERHOOKSWITCH,
        PHONESTATE_SPEAKERVOLUME,
        PHONESTATE_SPEAKERGAIN,
        PHONESTATE_HEADSETHOOKSWITCH,
        PHONESTATE_HEADSETVOLUME,
        PHONESTATE_HEADSETGAIN,
        PHONESTATE_SUSPEND,
        PHONESTATE_RESUME,
        PHONESTATE_DEVSPECIFIC,
        PHONESTATE_REINIT,
        PHONESTATE_CAPSCHANGE,
        PHONESTATE_REMOVED}},
      {"PHONELAMPMODE",
       {PHONELAMPMODE_DUMMY, PHONELAMPMODE_OFF, PHONELAMPMODE_STEADY, PHONELAMPMODE_WINK,
        PHONELAMPMODE_FLASH, PHONELAMPMODE_FLUTTER, PHONELAMPMODE_BROKENFLUTTER,
        PHONELAMPMODE_UNKNOWN}},
      {"LINEAGENTSTATE",
       {LINEAGENTSTATE_LOGGEDOFF, LINEAGENTSTATE_NOTREADY, LINEAGENTSTATE_READY,
        LINEAGENTSTATE_BUSYACD, LINEAGENTSTATE_BUSYINCOMING, LINEAGENTSTATE_BUSYOUTBOUND,
        LINEAGENTSTATE_BUSYOTHER, LINEAGENTSTATE_WORKINGAFTERCALL, LINEAGENTSTATE_UNKNOWN,
        LINEAGENTSTATE_UNAVAIL}},
      {"LINEAGENTSTATUS",
       {LINEAGENTSTATUS_GROUP, LINEAGENTSTATUS_STATE, LINEAGENTSTATUS_NEXTSTATE,
        LINEAGENTSTATUS_ACTIVITY, LINEAGENTSTATUS_ACTIVITYLIST, LINEAGENTSTATUS_GROUPLIST,
        LINEAGENTSTATUS_CAPSCHANGE, LINEAGENTSTATUS_VALIDSTATES, LINEAGENTSTATUS_VALIDNEXTSTATES}},
  };
  for (const FlagFamily& family : families) {
    // Starts again from zero for each family, because different families may use the same bits:
    // 0x1C0 is both a group of phone features and a group of agent status flags in the masks
    // below.
    DWORD all = 0;
    for (DWORD flag : family.flags) {
      // `flag & (flag - 1)` clears the lowest set bit, so anything left means a second bit. 0x8 &
      // 0x7 is 0 and passes; 0x6 & 0x5 is 0x4 and fails.
      EXPECT_EQ(flag & (flag - 1), 0u) << family.name << " 0x" << std::hex << flag;
      // `all` holds the flags seen so far. The test has to come before the flag is merged in, or
      // the flag would collide with itself.
      EXPECT_EQ(all & flag, 0u) << family.name << " repeats 0x" << std::hex << flag;
      all |= flag;
    }
  }
}

// Masks the device model composes from named flags, with the values its behaviour is
// described by.
TEST(TapiFlagFamilies, ComposeTheMasksTheDeviceModelUses) {
  // `expected` is a literal, independent of the header. A flag that moved to another free bit
  // would still pass the single-bit test above, but it changes the composed value here.
  struct Mask {
    const char* what;
    DWORD composed;
    DWORD expected;
  };
  // The announced states are 19 flags. In 0x4FFFE7 bits 3 and 4 are clear for OWNER and MONITORS,
  // and bits 20 and 21 for DEVSPECIFIC and REINIT; the top bit set is CAPSCHANGE. The phone
  // features follow a pattern: 14 get flags come before their 14 set counterparts, so a set mask
  // is the get mask shifted left by 14, as in 0x38 << 14 = 0xE0000 for gain.
  const Mask masks[] = {
      {"phone states announced",
       PHONESTATE_OTHER | PHONESTATE_CONNECTED | PHONESTATE_DISCONNECTED | PHONESTATE_DISPLAY |
           PHONESTATE_LAMP | PHONESTATE_RINGMODE | PHONESTATE_RINGVOLUME |
           PHONESTATE_HANDSETHOOKSWITCH | PHONESTATE_HANDSETVOLUME | PHONESTATE_HANDSETGAIN |
           PHONESTATE_SPEAKERHOOKSWITCH | PHONESTATE_SPEAKERVOLUME | PHONESTATE_SPEAKERGAIN |
           PHONESTATE_HEADSETHOOKSWITCH | PHONESTATE_HEADSETVOLUME | PHONESTATE_HEADSETGAIN |
           PHONESTATE_SUSPEND | PHONESTATE_RESUME | PHONESTATE_CAPSCHANGE,
       0x4FFFE7},
      {"get gain",
       PHONEFEATURE_GETGAINHANDSET | PHONEFEATURE_GETGAINSPEAKER | PHONEFEATURE_GETGAINHEADSET,
       0x38},
      {"get hookswitch",
       PHONEFEATURE_GETHOOKSWITCHHANDSET | PHONEFEATURE_GETHOOKSWITCHSPEAKER |
           PHONEFEATURE_GETHOOKSWITCHHEADSET,
       0x1C0},
      {"get volume",
       PHONEFEATURE_GETVOLUMEHANDSET | PHONEFEATURE_GETVOLUMESPEAKER |
           PHONEFEATURE_GETVOLUMEHEADSET,
       0x3800},
      {"set gain",
       PHONEFEATURE_SETGAINHANDSET | PHONEFEATURE_SETGAINSPEAKER | PHONEFEATURE_SETGAINHEADSET,
       0xE0000},
      {"set hookswitch",
       PHONEFEATURE_SETHOOKSWITCHHANDSET | PHONEFEATURE_SETHOOKSWITCHSPEAKER |
           PHONEFEATURE_SETHOOKSWITCHHEADSET,
       0x700000},
      {"set volume",
       PHONEFEATURE_SETVOLUMEHANDSET | PHONEFEATURE_SETVOLUMESPEAKER |
           PHONEFEATURE_SETVOLUMEHEADSET,
       0xE000000},
      {"agent status always reported",
       LINEAGENTSTATUS_CAPSCHANGE | LINEAGENTSTATUS_VALIDSTATES | LINEAGENTSTATUS_VALIDNEXTSTATES,
       0x1C0},
      {"agent features cut at log-off",
       LINEAGENTFEATURE_SETAGENTSTATE | LINEAGENTFEATURE_SETAGENTACTIVITY, 0x6},
  };
  // EXPECT rather than ASSERT, so one wrong mask does not hide the rows after it.
  for (const Mask& mask : masks) EXPECT_EQ(mask.composed, mask.expected) << mask.what;
}

}  // namespace
