// lineMakeCall on the line: the checks of the caller's parameters and the choice of address.
#include <cstddef>
#include <cstring>

#include "line_fixture.h"

namespace line_test {
namespace {

// A caller's LINECALLPARAMS with room for a text behind the fixed part.
struct CallParamsBuffer {
  // The bytes are read as a LINECALLPARAMS, so they need its alignment. The 64 extra bytes hold 31
  // characters and a terminator, a limit SetOrigAddress does not check. Zero filling leaves each
  // unset offset and size at 0.
  alignas(LINECALLPARAMS) BYTE bytes[sizeof(LINECALLPARAMS) + 64] = {};
  LINECALLPARAMS* Get() { return reinterpret_cast<LINECALLPARAMS*>(bytes); }

  // The defaults form a valid request for address id 0, the id coming from the zeroed bytes, so a
  // refusal case needs to spoil only one thing.
  CallParamsBuffer() {
    Get()->dwTotalSize = sizeof(bytes);
    Get()->dwBearerMode = LINEBEARERMODE_VOICE;
    Get()->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    Get()->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  }
  // The originating address as the caller places it: behind the fixed part.
  void SetOrigAddress(std::u16string_view text) {
    // Without the change of mode the line would choose by address id and not by the text.
    Get()->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    // The size includes the terminator: "201" gives (3 + 1) * 2 = 8 bytes. Only 6 are copied
    // below, as the zeroed buffer already supplies the last character.
    const DWORD dwSize = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    Get()->dwOrigAddressOffset = sizeof(LINECALLPARAMS);
    Get()->dwOrigAddressSize = dwSize;
    std::memcpy(bytes + sizeof(LINECALLPARAMS), text.data(), text.size() * sizeof(WCHAR));
  }
};

// MakeCall returns this id once the request is queued. It is positive, which keeps it apart from
// the negative LINEERR codes.
constexpr DRV_REQUESTID kRequest = 31;
const HTAPICALL kTapiCall = reinterpret_cast<HTAPICALL>(0x3131);

struct RefusalCase {
  const char* what;
  // Spoils the valid parameters for one row. The line is passed too, for a row that depends on its
  // caps.
  void (*prepare)(CallParamsBuffer&, CTSPILineConnection*);
  LONG expected;
};

const RefusalCase kRefusals[] = {
    {"originating address past the end of the structure",
     [](CallParamsBuffer& p, CTSPILineConnection*) {
       p.SetOrigAddress(u"201");
       // The text starts 2 bytes before the end but claims 8, so it runs 6 bytes past the
       // structure. A check of the offset alone would accept it.
       p.Get()->dwOrigAddressOffset = p.Get()->dwTotalSize - 2;
     },
     LINEERR_INVALCALLPARAMS},
    {"originating address far outside the structure",
     [](CallParamsBuffer& p, CTSPILineConnection*) {
       p.SetOrigAddress(u"201");
       p.Get()->dwOrigAddressOffset = 0x7FFFFFF0;
     },
     LINEERR_INVALCALLPARAMS},
    {"offset and size that wrap around 32 bits",
     [](CallParamsBuffer& p, CTSPILineConnection*) {
       p.SetOrigAddress(u"201");
       // Added in 32 bits, the offset plus 0xFFFFFFF0 comes out as the offset minus 16, which
       // looks like an end inside the structure. The check must not rely on that sum.
       p.Get()->dwOrigAddressSize = 0xFFFFFFF0;
     },
     LINEERR_INVALCALLPARAMS},
    {"originating address inside the fixed part",
     [](CallParamsBuffer& p, CTSPILineConnection*) {
       p.SetOrigAddress(u"201");
       // Offset 4 points into the structure's own members, which cannot hold the caller's text.
       p.Get()->dwOrigAddressOffset = 4;
     },
     LINEERR_INVALCALLPARAMS},
    {"originating address of half a character",
     [](CallParamsBuffer& p, CTSPILineConnection*) {
       p.SetOrigAddress(u"201");
       // Three bytes are one and a half 2-byte characters.
       p.Get()->dwOrigAddressSize = 3;
     },
     LINEERR_INVALCALLPARAMS},
    {"originating address no address has",
     [](CallParamsBuffer& p, CTSPILineConnection*) { p.SetOrigAddress(u"999"); }, LINEERR_INVALADDRESS},
    {"address id past the last address",
     [](CallParamsBuffer& p, CTSPILineConnection*) { p.Get()->dwAddressID = 1; }, LINEERR_INVALADDRESSID},
    {"user-user information above the line's limit",
     [](CallParamsBuffer& p, CTSPILineConnection* pLine) {
       pLine->GetLineDevCaps().dwUUIMakeCallSize = 8;
       p.Get()->dwUserUserInfoOffset = sizeof(LINECALLPARAMS);
       // The 16 bytes fit into the room behind the fixed part, so only the limit of 8 can cause
       // the refusal.
       p.Get()->dwUserUserInfoSize = 16;
     },
     LINEERR_USERUSERINFOTOOBIG},
    {"structure smaller than its oldest layout",
     [](CallParamsBuffer& p, CTSPILineConnection*) { p.Get()->dwTotalSize = 16; }, LINEERR_STRUCTURETOOSMALL},
};

TEST_F(LineTest, MakeCallRefusesBadParametersAndCreatesNoCall) {
  for (const RefusalCase& c : kRefusals) {
    CallParamsBuffer params;
    c.prepare(params, line);
    HDRVCALL hdCall = reinterpret_cast<HDRVCALL>(0x1);
    EXPECT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, params.Get()), c.expected) << c.what;
    // A refusal must leave neither a call on the address nor a queued request, otherwise the
    // following rows would start from a changed line.
    EXPECT_EQ(address->GetCallCount(), 0u) << c.what;
    EXPECT_EQ(line->GetRequestCount(), 0) << c.what;
    // One row sets this limit, and the rows share the line, so it is put back to 0 after each.
    line->GetLineDevCaps().dwUUIMakeCallSize = 0;
  }
}

TEST_F(LineTest, MakeCallWithoutTheFeatureIsUnavailable) {
  // Without CONNECTED the line loses its features, MAKECALL included. No parameters are passed, so
  // they cannot be the reason for the error.
  line->SetDeviceStatusFlags(LINEDEVSTATUSFLAGS_INSERVICE);
  HDRVCALL hdCall = nullptr;
  EXPECT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, nullptr), LINEERR_OPERATIONUNAVAIL);
}

TEST_F(LineTest, MakeCallQueuesItsRequestOnTheChosenAddress) {
  struct Case {
    const char* what;
    bool fParams;
    std::u16string orig;
  } const cases[] = {
      {"no parameters", false, u""},
      {"address id 0", true, u""},
      {"originating address", true, u"201"},
  };
  for (const Case& c : cases) {
    CallParamsBuffer params;
    // A row with parameters but no text keeps the constructor's choice of address id 0.
    if (!c.orig.empty()) params.SetOrigAddress(c.orig);
    HDRVCALL hdCall = nullptr;
    ASSERT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, c.fParams ? params.Get() : nullptr),
              static_cast<LONG>(kRequest))
        << c.what;
    ASSERT_EQ(address->GetCallCount(), 1u) << c.what;
    CTSPICallAppearance* pCall = address->GetCall(0);
    // The handle written for the caller must be that of the new call, and the call must in turn
    // remember TAPI's handle.
    EXPECT_EQ(hdCall, pCall->GetHandleAs<HDRVCALL>()) << c.what;
    EXPECT_EQ(pCall->GetCallHandle(), kTapiCall) << c.what;
    CTSPIRequest* pRequest = line->FindRequest(pCall, REQUEST_MAKECALL);
    ASSERT_NE(pRequest, nullptr) << c.what;
    // TestLine leaves make-call requests pending, so the test has to end this one itself, here as
    // a failure.
    line->CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    // Completing the request may already have removed the call, hence the check. The next row
    // expects exactly one call and needs the address empty.
    if (address->GetCallCount() != 0) address->RemoveCallAppearance(address->GetCall(0));
  }
}

TEST_F(LineTest, SecondMakeCallWaitsForTheLastFreeCall) {
  line->GetLineDevCaps().dwMaxNumActiveCalls = 1;
  HDRVCALL hdCall = nullptr;
  ASSERT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, nullptr), static_cast<LONG>(kRequest));
  HDRVCALL hdSecond = nullptr;
  // The first call is merely queued and not connected, yet it already takes the only place. The
  // second is refused at once, leaving its handle null and the queue at one request.
  EXPECT_EQ(line->MakeCall(kRequest + 1, reinterpret_cast<HTAPICALL>(0x3232), &hdSecond, u"301", 0, nullptr),
            LINEERR_RESOURCEUNAVAIL);
  EXPECT_EQ(hdSecond, nullptr);
  EXPECT_EQ(line->GetRequestCount(), 1);
}

TEST_F(LineTest, AddressWithoutMakeCallIsUnavailable) {
  // SetUp put the bit into both the status and the caps, so it is cleared in both. The line itself
  // keeps MAKECALL, which is why the error is CALLUNAVAIL and not OPERATIONUNAVAIL.
  address->GetAddressStatus().dwAddressFeatures &= ~LINEADDRFEATURE_MAKECALL;
  address->GetAddressCaps().dwAddressFeatures &= ~LINEADDRFEATURE_MAKECALL;
  CallParamsBuffer params;
  HDRVCALL hdCall = nullptr;
  EXPECT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, params.Get()), LINEERR_CALLUNAVAIL);
  // Repeats the attempt with the address named by its text, as both ways of choosing it must end
  // in the same refusal.
  params.SetOrigAddress(u"201");
  EXPECT_EQ(line->MakeCall(kRequest, kTapiCall, &hdCall, u"300", 0, params.Get()), LINEERR_CALLUNAVAIL);
  EXPECT_EQ(address->GetCallCount(), 0u);
}

}  // namespace
}  // namespace line_test
