// The TSPI entry layer: handle checks (stale, foreign and wrong-kind handles), the generic
// dialog data exchanges, and the helpers that fill TAPI's variable-size structures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "line.h"
#include "phone.h"
#include "platform/tspi.h"
#include "provider.h"

namespace {

// Runs TSPI entry points and the helpers for variable-size structures, and checks the codes and
// memory they give back. The handle and device id tests walk tables of small lambdas, so one loop
// puts the same bad and good values to each entry point in a table. The fixture starts a provider
// with one line, and releases its separate phone and call before it shuts that provider down. The
// VarStructHelpers tests need no provider and work on a local structure whose sizes are set by
// hand.
constexpr DWORD kProviderId = 11;
constexpr DWORD kLineId = 40;

// A provider with one device of one line (device id kLineId, no addresses), plus a phone and a
// call that live on their own.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, kProviderId, kLineId, 0, 1, 0, nullptr, nullptr), 0);
    line_ = sp_.GetConnInfoFromLineDeviceID(kLineId);
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override {
    // The fixture holds the references to the phone and the call, as no device owns them. They go
    // first, while the provider is still running.
    phone_->DecRef();
    call_->DecRef();
    EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
  }

  HDRVLINE LineHandle() const { return line_->GetHandleAs<HDRVLINE>(); }
  HDRVCALL CallHandle() const { return call_->GetHandleAs<HDRVCALL>(); }

  brenmoor_testing::TempRoot root_;  // the registry profile lives there
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  CTSPILineConnection* line_ = nullptr;
  // Member order matters: sp_ is constructed before the phone and the call, and root_ before sp_,
  // so the provider exists when these objects are made and is destroyed before its root.
  CTSPIPhoneConnection* phone_ = new CTSPIPhoneConnection;
  CTSPICallAppearance* call_ = new CTSPICallAppearance;
};

// A handle TAPI might hand back: what it names and what the body must answer.
struct HandleCase {
  const char* what;
  std::function<LONG(HDRVLINE, HDRVCALL)> call;
  LONG refused;  // the answer for a handle that fails its check
};

// The refusal code is kept per row because it differs: lineGetCallHubTracking answers a bad handle
// with LINEERR_BADDEVICEID, the others with LINEERR_INVALLINEHANDLE.
const HandleCase kLineHandleCases[] = {
    {"lineClose", [](HDRVLINE l, HDRVCALL) { return TSPI_lineClose(l); }, LINEERR_INVALLINEHANDLE},
    {"lineGetLineDevStatus", [](HDRVLINE l, HDRVCALL) { return TSPI_lineGetLineDevStatus(l, nullptr); },
     LINEERR_INVALLINEHANDLE},
    {"lineSetStatusMessages", [](HDRVLINE l, HDRVCALL) { return TSPI_lineSetStatusMessages(l, 0, 0); },
     LINEERR_INVALLINEHANDLE},
    {"lineGetNumAddressIDs",
     [](HDRVLINE l, HDRVCALL) {
       DWORD n = 0;
       return TSPI_lineGetNumAddressIDs(l, &n);
     },
     LINEERR_INVALLINEHANDLE},
    {"lineMakeCall",
     [](HDRVLINE l, HDRVCALL) {
       HDRVCALL hd = nullptr;
       return TSPI_lineMakeCall(1, l, nullptr, &hd, u"201", 0, nullptr);
     },
     LINEERR_INVALLINEHANDLE},
    {"lineSelectExtVersion", [](HDRVLINE l, HDRVCALL) { return TSPI_lineSelectExtVersion(l, 0); },
     LINEERR_INVALLINEHANDLE},
    {"lineGetCallHubTracking", [](HDRVLINE l, HDRVCALL) { return TSPI_lineGetCallHubTracking(l, nullptr); },
     LINEERR_BADDEVICEID},
};

const HandleCase kCallHandleCases[] = {
    {"lineDrop", [](HDRVLINE, HDRVCALL c) { return TSPI_lineDrop(1, c, nullptr, 0); }, LINEERR_INVALCALLHANDLE},
    {"lineHold", [](HDRVLINE, HDRVCALL c) { return TSPI_lineHold(1, c); }, LINEERR_INVALCALLHANDLE},
    {"lineGetCallStatus", [](HDRVLINE, HDRVCALL c) { return TSPI_lineGetCallStatus(c, nullptr); },
     LINEERR_INVALCALLHANDLE},
    {"lineCloseCall", [](HDRVLINE, HDRVCALL c) { return TSPI_lineCloseCall(c); }, LINEERR_INVALCALLHANDLE},
    {"lineBlindTransfer", [](HDRVLINE, HDRVCALL c) { return TSPI_lineBlindTransfer(1, c, u"201", 0); },
     LINEERR_INVALCALLHANDLE},
    {"lineSwapHold", [](HDRVLINE, HDRVCALL c) { return TSPI_lineSwapHold(1, c, c); }, LINEERR_INVALCALLHANDLE},
};

TEST_F(EntryTest, LineBodiesRefuseForeignAndWrongKindHandles) {
  int local = 0;
  const HDRVLINE foreign[] = {
      nullptr,
      reinterpret_cast<HDRVLINE>(&local),          // an address, no handle
      phone_->GetHandleAs<HDRVLINE>(),             // same class id, but a phone
      call_->GetHandleAs<HDRVLINE>(),              // another class
  };
  for (const HandleCase& c : kLineHandleCases) {
    for (HDRVLINE h : foreign) EXPECT_EQ(c.call(h, nullptr), c.refused) << c.what << " " << h;
    // A good handle only has to get past the handle check; the null arguments may still earn
    // another error. lineClose is the first row, so the rows after it also need the handle to be
    // accepted after a close.
    EXPECT_NE(c.call(LineHandle(), nullptr), c.refused) << c.what;
  }
}

TEST_F(EntryTest, CallBodiesRefuseForeignAndWrongKindHandles) {
  int local = 0;
  const HDRVCALL foreign[] = {nullptr, reinterpret_cast<HDRVCALL>(&local), line_->GetHandleAs<HDRVCALL>(),
                              phone_->GetHandleAs<HDRVCALL>()};
  for (const HandleCase& c : kCallHandleCases) {
    for (HDRVCALL h : foreign) EXPECT_EQ(c.call(nullptr, h), c.refused) << c.what << " " << h;
    // lineCloseCall runs before lineBlindTransfer and lineSwapHold, so the call's handle must
    // still be accepted once the call has been closed.
    EXPECT_NE(c.call(nullptr, CallHandle()), c.refused) << c.what;
  }
}

TEST_F(EntryTest, BodiesRefuseHandlesOfDestroyedObjects) {
  auto* line = new CTSPILineConnection;
  // Taken before DecRef, which drops the only reference and leaves the pointer dangling; from then
  // on just the handle value is used.
  const auto hdLine = line->GetHandleAs<HDRVLINE>();
  line->DecRef();
  for (const HandleCase& c : kLineHandleCases) EXPECT_EQ(c.call(hdLine, nullptr), c.refused) << c.what;
}

struct DeviceIdCase {
  const char* what;
  std::function<LONG(DWORD)> call;
};

const DeviceIdCase kDeviceIdCases[] = {
    {"lineGetDevCaps", [](DWORD id) { return TSPI_lineGetDevCaps(id, TAPIVERSION_PROVIDER, 0, nullptr); }},
    {"lineGetAddressCaps", [](DWORD id) { return TSPI_lineGetAddressCaps(id, 0, TAPIVERSION_PROVIDER, 0, nullptr); }},
    {"lineNegotiateExtVersion",
     [](DWORD id) {
       DWORD v = 0;
       return TSPI_lineNegotiateExtVersion(id, TAPIVERSION_PROVIDER, 0, 0, &v);
     }},
    {"lineGetAgentCaps", [](DWORD id) { return TSPI_lineGetAgentCaps(0, id, 0, nullptr); }},
    {"providerGenericDialogData",
     [](DWORD id) {
       DWORD block[2] = {0xAB110301, 0};
       return TSPI_providerGenericDialogData(id, TUISPIDLL_OBJECT_LINEID, block, sizeof(block));
     }},
};

TEST_F(EntryTest, UnknownDeviceIdsAreBadDeviceIds) {
  for (const DeviceIdCase& c : kDeviceIdCases) {
    // The provider has one line, id 40, so 41 is the first id that belongs to nothing. The next
    // check shows that the refusal comes from the id and not from the other arguments.
    EXPECT_EQ(c.call(kLineId + 1), LINEERR_BADDEVICEID) << c.what;
    EXPECT_NE(c.call(kLineId), LINEERR_BADDEVICEID) << c.what;
  }
}

TEST_F(EntryTest, LineOpenOfAnUnknownIdGivesNoHandle) {
  const HTAPILINE htLine = reinterpret_cast<HTAPILINE>(0x77);
  const LINEEVENT ignoreEvents = [](HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {};
  // Starts with a non-null value so that the null check after the failed open proves that
  // TSPI_lineOpen cleared it.
  HDRVLINE hdLine = reinterpret_cast<HDRVLINE>(0x1234);
  EXPECT_EQ(TSPI_lineOpen(kLineId + 1, htLine, &hdLine, TAPIVERSION_PROVIDER, ignoreEvents), LINEERR_BADDEVICEID);
  EXPECT_EQ(hdLine, nullptr);
  EXPECT_EQ(TSPI_lineOpen(kLineId, htLine, &hdLine, TAPIVERSION_PROVIDER, ignoreEvents), 0);
  EXPECT_EQ(hdLine, LineHandle());
  EXPECT_EQ(TSPI_lineClose(hdLine), 0);
}

TEST_F(EntryTest, LineGetIdChecksSelectAndAddress) {
  VARSTRING id{};
  id.dwTotalSize = sizeof(id);
  // The three calls fail one stage apart: first the select value, then address 0 on a line that
  // has no addresses, then an unknown device class on a select that is accepted.
  EXPECT_EQ(TSPI_lineGetID(LineHandle(), 0, nullptr, 8, &id, u"tapi/line", nullptr), LINEERR_INVALPARAM);
  EXPECT_EQ(TSPI_lineGetID(LineHandle(), 0, nullptr, LINECALLSELECT_ADDRESS, &id, u"tapi/line", nullptr),
            LINEERR_INVALADDRESSID);
  EXPECT_EQ(TSPI_lineGetID(LineHandle(), 0, nullptr, LINECALLSELECT_LINE, &id, u"no/such", nullptr),
            LINEERR_INVALDEVICECLASS);
}

TEST_F(EntryTest, DialableDestinationMustNotBeEmpty) {
  // The call handle is valid in these calls, so the missing or empty destination is what gets
  // refused.
  EXPECT_EQ(TSPI_lineBlindTransfer(1, CallHandle(), nullptr, 0), LINEERR_INVALADDRESS);
  EXPECT_EQ(TSPI_lineRedirect(1, CallHandle(), u"", 0), LINEERR_INVALADDRESS);
  // A number that parses reaches the call.
  EXPECT_EQ(TSPI_lineRedirect(1, CallHandle(), u"201", 0), LINEERR_OPERATIONUNAVAIL);
}

TEST_F(EntryTest, DevSpecificWithStaleCallReachesTheLine) {
  auto* call = new CTSPICallAppearance;
  const auto hdStale = call->GetHandleAs<HDRVCALL>();
  call->DecRef();
  // Nothing present: no one to ask.
  EXPECT_EQ(TSPI_lineDevSpecific(1, nullptr, 0, hdStale, nullptr, 0), LINEERR_OPERATIONUNAVAIL);
  // The stale call handle must not produce LINEERR_INVALCALLHANDLE here; with a valid line the
  // request goes on, and the line answers that the operation is unavailable.
  EXPECT_EQ(TSPI_lineDevSpecific(1, LineHandle(), 0, hdStale, nullptr, 0), LINEERR_OPERATIONUNAVAIL);
}

// ---- generic dialog data -------------------------------------------------------------------

TEST_F(EntryTest, DialogDataAnswersIdQuestionsInPlace) {
  struct Case {
    DWORD ask;
    DWORD size;
    LONG result;
    // The first two DWORDs expected after the call. A forwarded block must come back as it was
    // sent, so it still holds 0x55.
    DWORD answer[2];
  } cases[] = {
      {0xAB110301, 8, 0, {0xAB110302, kProviderId}},                     // the device's provider id
      {0xAB110303, 8, 0, {0xAB110304, line_->GetPermanentDeviceID()}},   // the line's permanent id
      {0xAB110301, 12, 0, {0xAB110301, 0x55}},                           // wrong size: forwarded to the line
      {0x12345678, 8, 0, {0x12345678, 0x55}},                            // unknown: forwarded to the line
  };
  for (const Case& c : cases) {
    // 0x55 and 0x66 are markers. In the first row {0xAB110301, 0x55, 0x66} becomes {0xAB110302,
    // 11, 0x66}: the answer overwrites the question, and the third DWORD lies beyond the 8 bytes
    // passed and must survive.
    DWORD block[3] = {c.ask, 0x55, 0x66};
    EXPECT_EQ(TSPI_providerGenericDialogData(kLineId, TUISPIDLL_OBJECT_LINEID, block, c.size), c.result)
        << std::hex << c.ask;
    EXPECT_EQ(block[0], c.answer[0]);
    EXPECT_EQ(block[1], c.answer[1]);
    EXPECT_EQ(block[2], 0x66u);
  }
}

TEST_F(EntryTest, DialogDataForOtherObjects) {
  DWORD block[2] = {0xAB110301, 0};
  EXPECT_EQ(TSPI_providerGenericDialogData(kProviderId, TUISPIDLL_OBJECT_PROVIDERID, block, 8), 0);
  EXPECT_EQ(TSPI_providerGenericDialogData(kProviderId + 1, TUISPIDLL_OBJECT_PROVIDERID, block, 8),
            TAPIERR_INVALDEVICEID);
  // The provider was started with no phones, and phone_ is not part of any device, so phone id 0
  // is unknown.
  EXPECT_EQ(TSPI_providerGenericDialogData(0, TUISPIDLL_OBJECT_PHONEID, block, 8), PHONEERR_BADDEVICEID);
  EXPECT_EQ(TSPI_providerGenericDialogData(0, 9, block, 8), LINEERR_INVALPARAM);
}

// ---- variable-size structures --------------------------------------------------------------

struct VarStruct {
  VARSTRUCT_HEADER header;
  DWORD dwOffset;
  DWORD dwSize;
  BYTE data[16];
};

VarStruct MakeVarStruct(DWORD total, DWORD used) {
  VarStruct s{};
  // Total, needed and used size, in that order. The fixed part takes 12 + 4 + 4 = 20 bytes, so a
  // used size of 20 puts the next block at data[0], and the whole structure is 36 bytes.
  s.header = {total, used, used};
  return s;
}

TEST(VarStructHelpers, DataBlockCountsWhatDoesNotFit) {
  VarStruct s = MakeVarStruct(24, 24);
  const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // All 24 bytes are in use, so 8 more do not fit. The needed size still grows to 32 to tell the
  // caller how much to allocate, while used size, offset and size stay as they were.
  EXPECT_FALSE(AddDataBlock(&s, s.dwOffset, s.dwSize, bytes, 8));
  EXPECT_EQ(s.header.dwNeededSize, 32u);
  EXPECT_EQ(s.header.dwUsedSize, 24u);
  EXPECT_EQ(s.dwOffset, 0u);
  EXPECT_EQ(s.dwSize, 0u);
}

TEST(VarStructHelpers, FittingBlocksFormOneRun) {
  VarStruct s = MakeVarStruct(sizeof(VarStruct), 20);
  const BYTE a[4] = {1, 2, 3, 4};
  const BYTE b[4] = {5, 6, 7, 8};
  EXPECT_TRUE(AddDataBlock(&s, s.dwOffset, s.dwSize, a, 4));
  // The second block extends the first: the offset stays 20, the size goes from 4 to 8 and the
  // used size from 24 to 28.
  EXPECT_TRUE(AddDataBlock(&s, s.dwOffset, s.dwSize, b, 4));
  EXPECT_EQ(s.dwOffset, 20u);
  EXPECT_EQ(s.dwSize, 8u);
  EXPECT_EQ(s.header.dwUsedSize, 28u);
  EXPECT_EQ(s.header.dwNeededSize, 28u);
  EXPECT_EQ(std::memcmp(s.data, "\1\2\3\4\5\6\7\10", 8), 0);
  EXPECT_FALSE(AddDataBlock(&s, s.dwOffset, s.dwSize, a, 0));  // nothing to add
  EXPECT_EQ(s.header.dwNeededSize, 28u);
}

TEST(VarStructHelpers, DataBlockNearFourGigabytesDoesNotWrap) {
  VarStruct s = MakeVarStruct(sizeof(VarStruct), 20);
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would seem to fit into 36 bytes. The block
  // must be refused before any copy, as the source array holds only 4 bytes.
  s.header.dwUsedSize = 0xFFFFFFF0u;
  const BYTE a[4] = {};
  EXPECT_FALSE(AddDataBlock(&s, s.dwOffset, s.dwSize, a, 0x20));
}

TEST(VarStructHelpers, StringBlockCarriesTheTerminator) {
  VarStruct s = MakeVarStruct(sizeof(VarStruct), 20);
  EXPECT_FALSE(AddStringBlock(&s, s.dwOffset, s.dwSize, u""));
  EXPECT_EQ(s.header.dwNeededSize, 20u);
  EXPECT_TRUE(AddStringBlock(&s, s.dwOffset, s.dwSize, u"ab"));
  // Two characters and the terminator, at 2 bytes each. The empty string before it added nothing,
  // not even a terminator.
  EXPECT_EQ(s.dwSize, 6u);
  EXPECT_EQ(std::memcmp(s.data, u"ab", 6), 0);
}

TEST(VarStructHelpers, CopyVarStructCopiesTotalSize) {
  VarStruct s = MakeVarStruct(sizeof(VarStruct), 20);
  // Marks the last byte, far past the used size of 20, so the comparison fails if only the used
  // part is copied.
  s.data[15] = 0x7E;
  auto copy = CopyVarStruct(&s);
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::memcmp(copy.get(), &s, sizeof(s)), 0);
  EXPECT_FALSE(CopyVarStruct<VarStruct>(nullptr));
}

}  // namespace
