// The provider's line operations: call-parameter defaults and errors, forwarding (malformed
// lists refused, what was built released on every error), media control's feature checks and
// the device-specific chain call -> address -> line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "factory.h"
#include "forwardlist.h"
#include "line.h"
#include "platform/tspi.h"
#include "provider.h"
#include "reqtypes.h"
#include "rt_media.h"

// What the provider hands on is seen through these; the device creates its lines by name.
class CLineOpsLine : public CTSPILineConnection {
 public:
  // Forward swaps the provider's entries into m_forwarded, so this object owns the raw pointers
  // and must release whatever the last accepted call left there.
  ~CLineOpsLine() override { ReleaseForwardEntries(m_forwarded); }

  LONG CanSupportCall(const LINECALLPARAMS*) const override { return m_lCanSupportCall; }

  // Ownership follows the result. On 0 or the request's own ID the line keeps the entries; on any
  // other value they stay in the caller's list, which the provider must then release. Everything
  // the tests compare is noted first, so a refused call can be inspected as well.
  LONG Forward(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, ForwardEntryList& entries, DWORD,
               HTAPICALL, LPHDRVCALL lphdConsultCall, std::unique_ptr<BYTE[]> callParams) override {
    ++m_nForwardCalls;
    m_pForwardAddr = pAddr;
    m_forwardParams.reset();
    // The buffer dies with the unique_ptr when this method returns, so the fixed part of the
    // structure is copied out rather than pointed to.
    if (callParams) m_forwardParams = *reinterpret_cast<const LINECALLPARAMS*>(callParams.get());
    m_forwardModes.clear();
    m_forwardDests.clear();
    for (const ForwardEntry* pEntry : entries) {
      m_forwardModes.push_back(pEntry->dwForwardMode);
      // An entry may carry no destination address; it is noted as an empty string so that modes
      // and destinations keep matching indexes.
      m_forwardDests.push_back(pEntry->arrDestAddress.empty() ? u"" : pEntry->arrDestAddress[0].strNumber);
    }
    // Written before the result is looked at, so a failing Forward also leaves a handle behind.
    // The failure test depends on this to see the provider clear it.
    if (lphdConsultCall != nullptr) *lphdConsultCall = reinterpret_cast<HDRVCALL>(0x1234);
    // With m_lForwardResult at 77 and a request ID of 77 the call counts as taken over, as it does
    // with 0. A LINEERR value returns here, before the swap.
    if (m_lForwardResult != 0 && m_lForwardResult != static_cast<LONG>(dwRequestID)) return m_lForwardResult;
    // Taken over as a request would.
    ReleaseForwardEntries(m_forwarded);
    // After the release above m_forwarded is expected empty, so the swap hands the provider an
    // empty list and no entry has two owners.
    m_forwarded.swap(entries);
    return m_lForwardResult;
  }

  // Logs that the line was asked, then gives the preset answer. m_pAsked must point to a log
  // before the first call; the fixture's SetUp sees to that.
  LONG DevSpecific(CTSPIAddressInfo*, CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) override {
    m_pAsked->push_back("line");
    return m_lDevSpecific;
  }

  LONG ValidateMediaControlList(const MediaControlInfo*) const override { return m_lValidateMedia; }

  // Media control runs as a request on the line's queue: what it carries is noted and it
  // completes at once with the result set.
  bool DispatchRequest(CTSPIRequest* pRequest, LPCVOID lpData) override {
    // Only media control requests are intercepted. Requests of other types go to the base class
    // unchanged, so the rest of the line's queue works as usual.
    auto* pMedia = dynamic_cast<RTSetMediaControl*>(pRequest);
    if (pMedia == nullptr) return CTSPILineConnection::DispatchRequest(pRequest, lpData);
    const MediaControlInfo* pInfo = pMedia->GetMediaControlInfo();
    // The order is digits, media, tones, call states; the expected vectors in the tests rely on
    // it.
    m_mediaSeen = {pInfo->arrDigits.size(), pInfo->arrMedia.size(), pInfo->arrTones.size(),
                   pInfo->arrCallStates.size()};
    // One value from each of three lists shows that contents were copied and not just counts. For
    // the tone it is the third frequency, a field late in the structure, so a shifted copy would
    // show.
    m_mediaFirstValues = {pInfo->arrDigits.empty() ? 0 : pInfo->arrDigits[0].dwDigit,
                          pInfo->arrTones.empty() ? 0 : pInfo->arrTones[0].dwFrequency3,
                          pInfo->arrCallStates.empty() ? 0 : pInfo->arrCallStates[0].dwMediaControl};
    m_pMediaAddr = pMedia->GetAddress();
    m_pMediaCall = pMedia->GetCall();
    // All reading from the request is done by now, because completing it lets the waiting caller
    // go on. When held, the request stays the line's current one until CompleteCurrentRequest is
    // called.
    if (!m_fHoldMediaRequest) CompleteRequest(pRequest, m_lMediaResult);
    // Set last, so a thread that sees true also sees the values noted above.
    m_fMediaDispatched = true;
    return true;
  }

  LONG m_lCanSupportCall = 0;
  LONG m_lValidateMedia = 0;
  LONG m_lMediaResult = 0;
  bool m_fHoldMediaRequest = false;  // left running for the test to complete
  // Atomic because the test thread polls it while the request is dispatched on another thread.
  std::atomic<bool> m_fMediaDispatched{false};
  std::vector<size_t> m_mediaSeen;
  std::vector<DWORD> m_mediaFirstValues;
  CTSPIAddressInfo* m_pMediaAddr = nullptr;
  CTSPICallAppearance* m_pMediaCall = nullptr;
  LONG m_lForwardResult = 0;
  int m_nForwardCalls = 0;
  CTSPIAddressInfo* m_pForwardAddr = nullptr;
  std::optional<LINECALLPARAMS> m_forwardParams;
  std::vector<DWORD> m_forwardModes;
  std::vector<std::u16string> m_forwardDests;
  ForwardEntryList m_forwarded;
  // Declining is the default: with this value the provider's device-specific chain reports that
  // nobody answered.
  LONG m_lDevSpecific = LINEERR_OPERATIONUNAVAIL;
  std::vector<std::string>* m_pAsked = nullptr;

  // The UI's data for the line: which dialog value it came with, and the block.
  LONG GenericDialogData(LPVOID lpDialogData, LPVOID lpParams, DWORD) override {
    // The dialog's value arrives in a pointer-typed parameter and is kept as a number. Of the
    // block only the address is kept, so it may be compared but not read after the caller's block
    // is gone.
    m_dialogData.emplace_back(reinterpret_cast<DWORD_PTR>(lpDialogData), lpParams);
    return m_lDialogData;
  }
  void OnDialogFreed(HTAPIDIALOGINSTANCE htDlgInst, DWORD dwValue) override {
    m_freedDialogs.emplace_back(htDlgInst, dwValue);
  }
  LONG m_lDialogData = 0;
  std::vector<std::pair<DWORD_PTR, LPVOID>> m_dialogData;
  std::vector<std::pair<HTAPIDIALOGINSTANCE, DWORD>> m_freedDialogs;
};

namespace {

// Makes the class creatable by name. The string passed to SetRuntimeObjects in SetUp has to match
// the class name given here.
TDynamicCreate::TFactory<CLineOpsLine> g_factLineOpsLine;

constexpr DWORD kProviderId = 21;
constexpr DRV_REQUESTID kRequestId = 77;

class LineOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sp_.SetRuntimeObjects(nullptr, "CLineOpsLine");
    ASSERT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, kProviderId, 0, 0, 1, 0, nullptr, nullptr), 0);
    // The cast gives null if the device built a line of another class, and the assertion below
    // then stops the setup.
    line_ = dynamic_cast<CLineOpsLine*>(sp_.FindDevice(kProviderId)->GetLineConnectionInfo(0));
    ASSERT_NE(line_, nullptr);
    line_->m_pAsked = &asked_;
    LINEDEVCAPS& caps = line_->GetLineDevCaps();
    caps.dwMaxRate = 64000;
    // Four different values, so that a default landing in the wrong field is noticed.
    caps.DefaultDialParams = {100, 95, 50, 3000};
    address_ = new CTSPIAddressInfo;
    address_->Init(line_, 0);
  }
  void TearDown() override {
    // The test made this address itself and holds a reference to it. It is dropped while the
    // provider and the line the address was initialised with are still up.
    address_->DecRef();
    EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0);
  }

  // Declared before the provider, so it is constructed first and destroyed last; the temporary
  // root covers the provider's whole life.
  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  CLineOpsLine* line_ = nullptr;
  CTSPIAddressInfo* address_ = nullptr;
  // Shared by the line and the test's call and address objects, so the order of the strings is the
  // order in which they were asked.
  std::vector<std::string> asked_;
};

// ---- call parameters ---------------------------------------------------------------------------

LINECALLPARAMS MakeParams(DWORD bearer, DWORD maxRate, DWORD media, DWORD addressMode, LINEDIALPARAMS dial) {
  LINECALLPARAMS params{};
  // The full size lets the structure pass the provider's length check; tests of short structures
  // overwrite it afterwards.
  params.dwTotalSize = sizeof(LINECALLPARAMS);
  params.dwBearerMode = bearer;
  params.dwMaxRate = maxRate;
  params.dwMediaMode = media;
  params.dwAddressMode = addressMode;
  params.DialParams = dial;
  return params;
}

// Comparing bytes is enough here because the structure is four DWORDs with no padding between
// them.
bool operator==(const LINEDIALPARAMS& a, const LINEDIALPARAMS& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Each zero field is filled on its own, whatever the others hold. In the last case dial parameters
// {0, 7, 0, 0} become {100, 7, 50, 3000}, and a data bearer still gets the interactive voice media
// mode.
TEST_F(LineOpsTest, CallParametersGetTheLineDefaultsForZeroFields) {
  struct Case {
    const char* name;
    LINECALLPARAMS in;
    LINECALLPARAMS out;
  };
  const Case cases[] = {
      {"all zero", MakeParams(0, 0, 0, 0, {0, 0, 0, 0}),
       MakeParams(LINEBEARERMODE_VOICE, 64000, LINEMEDIAMODE_INTERACTIVEVOICE, LINEADDRESSMODE_ADDRESSID,
                  {100, 95, 50, 3000})},
      {"all given", MakeParams(LINEBEARERMODE_DATA, 9600, LINEMEDIAMODE_DATAMODEM, LINEADDRESSMODE_DIALABLEADDR,
                               {1, 2, 3, 4}),
       MakeParams(LINEBEARERMODE_DATA, 9600, LINEMEDIAMODE_DATAMODEM, LINEADDRESSMODE_DIALABLEADDR, {1, 2, 3, 4})},
      {"bearer kept, media defaulted", MakeParams(LINEBEARERMODE_DATA, 0, 0, 0, {0, 7, 0, 0}),
       MakeParams(LINEBEARERMODE_DATA, 64000, LINEMEDIAMODE_INTERACTIVEVOICE, LINEADDRESSMODE_ADDRESSID,
                  {100, 7, 50, 3000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LINECALLPARAMS params = c.in;
    ASSERT_EQ(sp_.ProcessCallParameters(line_, &params), 0);
    EXPECT_EQ(params.dwBearerMode, c.out.dwBearerMode);
    EXPECT_EQ(params.dwMaxRate, c.out.dwMaxRate);
    EXPECT_EQ(params.dwMediaMode, c.out.dwMediaMode);
    EXPECT_EQ(params.dwAddressMode, c.out.dwAddressMode);
    EXPECT_TRUE(params.DialParams == c.out.DialParams);
  }
}

TEST_F(LineOpsTest, CallParameterErrors) {
  EXPECT_EQ(sp_.ProcessCallParameters(line_, nullptr), LINEERR_INVALCALLPARAMS);

  // A structure too short for the fields that get defaults is not written to.
  LINECALLPARAMS shortParams = MakeParams(0, 0, 0, 0, {0, 0, 0, 0});
  // The size ends just before DialParams, so the bearer mode itself would still fit. The structure
  // is refused as a whole all the same, and the zero bearer mode below shows that no default was
  // written first.
  shortParams.dwTotalSize = offsetof(LINECALLPARAMS, DialParams);
  EXPECT_EQ(sp_.ProcessCallParameters(line_, &shortParams), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(shortParams.dwBearerMode, 0u);

  // The line's own check decides last.
  line_->m_lCanSupportCall = LINEERR_INVALMEDIAMODE;
  LINECALLPARAMS params = MakeParams(0, 0, 0, 0, {0, 0, 0, 0});
  EXPECT_EQ(sp_.ProcessCallParameters(line_, &params), LINEERR_INVALMEDIAMODE);
}

// ---- forwarding --------------------------------------------------------------------------------

// A caller's forward list built byte by byte, so that any size and offset can be put in it.
class ForwardListBuffer {
 public:
  // The 8 bytes are dwTotalSize and dwNumEntries; the entries follow at 24 bytes each. One entry
  // therefore makes 32 bytes and two make 56, which is where the first text goes.
  explicit ForwardListBuffer(DWORD dwNumEntries) : m_bytes(8 + sizeof(LINEFORWARD) * dwNumEntries, 0) {
    std::memcpy(&m_bytes[4], &dwNumEntries, 4);
  }
  // Returns the text's byte offset from the start of the list. With two entries "201" lands at 56
  // and takes 8 bytes with its terminator, so the next text starts at 64. The zero fill of the
  // resize supplies the terminator. Add texts after the constructor has reserved the entries, as
  // they are appended at the end.
  DWORD AddText(std::u16string_view text) {
    const DWORD dwOffset = static_cast<DWORD>(m_bytes.size());
    m_bytes.resize(m_bytes.size() + (text.size() + 1) * sizeof(WCHAR), 0);
    std::memcpy(&m_bytes[dwOffset], text.data(), text.size() * sizeof(WCHAR));
    return dwOffset;
  }
  // An entry whose destination is the text at `dest` (size from the text) unless overridden.
  void SetEntry(DWORD index, DWORD mode, DWORD dest, DWORD destSize) {
    // The structure has the size before the offset, the reverse of this method's parameters.
    // Neither is checked against the buffer, which is what lets the tests store bad values.
    const LINEFORWARD entry{mode, 0, 0, 0, destSize, dest};
    std::memcpy(&m_bytes[8 + sizeof(LINEFORWARD) * index], &entry, sizeof(entry));
  }
  // The list as TAPI passes it: aligned, dwTotalSize the byte count unless given.
  const LINEFORWARDLIST* Get(std::optional<DWORD> dwTotalSize = std::nullopt) {
    // Rounds up to whole DWORDs: 38 bytes need (38 + 3) / 4 = 10 DWORDs. The returned pointer is
    // into m_aligned and holds until the next Get or the end of this object.
    m_aligned.assign((m_bytes.size() + 3) / 4, 0);
    std::memcpy(m_aligned.data(), m_bytes.data(), m_bytes.size());
    // Only the aligned copy gets the total size, so an override does not change m_bytes and a
    // later Get starts afresh.
    m_aligned[0] = dwTotalSize.value_or(static_cast<DWORD>(m_bytes.size()));
    return reinterpret_cast<const LINEFORWARDLIST*>(m_aligned.data());
  }

 private:
  std::vector<BYTE> m_bytes;
  std::vector<DWORD> m_aligned;
};

// The size in bytes including the terminator, matching what AddText appends: "201" gives 8.
DWORD TextSize(std::u16string_view text) { return static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)); }

TEST_F(LineOpsTest, ForwardHandsTheParsedEntriesToTheLine) {
  ForwardListBuffer list(2);
  const DWORD first = list.AddText(u"201");
  const DWORD second = list.AddText(u"0301234");
  list.SetEntry(0, LINEFORWARDMODE_UNCOND, first, TextSize(u"201"));
  list.SetEntry(1, LINEFORWARDMODE_BUSY, second, TextSize(u"0301234"));
  // Answering with the request ID is how a line says that the request was accepted and will
  // complete later, so the provider must treat it as success and leave the entries with the line.
  line_->m_lForwardResult = static_cast<LONG>(kRequestId);
  // A preset value other than the line's 0x1234, so the last check shows that the line's handle
  // really came through.
  HDRVCALL hdConsult = reinterpret_cast<HDRVCALL>(0x99);

  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, list.Get(), 3, nullptr, &hdConsult, nullptr),
            static_cast<LONG>(kRequestId));
  EXPECT_EQ(line_->m_pForwardAddr, address_);
  EXPECT_EQ(line_->m_forwardModes, (std::vector<DWORD>{LINEFORWARDMODE_UNCOND, LINEFORWARDMODE_BUSY}));
  EXPECT_EQ(line_->m_forwardDests, (std::vector<std::u16string>{u"201", u"0301234"}));
  EXPECT_EQ(line_->m_forwarded.size(), 2u);
  EXPECT_FALSE(line_->m_forwardParams.has_value());
  // The line set it; a successful request keeps what the line gave.
  EXPECT_EQ(hdConsult, reinterpret_cast<HDRVCALL>(0x1234));
}

// A null list is not an error: the line is still called, once, with an empty entry list. The null
// address stands for all addresses of the line.
TEST_F(LineOpsTest, ForwardWithoutListCancelsForwardingWithNoEntries) {
  EXPECT_EQ(sp_.lineForward(line_, nullptr, kRequestId, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(line_->m_nForwardCalls, 1);
  EXPECT_TRUE(line_->m_forwardModes.empty());
}

// Lists whose fixed part, entries or texts reach outside dwTotalSize are refused before the
// line sees anything (ASan reports any read past the caller's buffer).
TEST_F(LineOpsTest, MalformedForwardListsAreRefused) {
  struct Case {
    const char* name;
    DWORD destOffsetFromText;  // added to the text's offset
    DWORD destSize;            // 0: the text's own size
    std::optional<DWORD> totalSize;
    std::optional<DWORD> numEntries;
    LONG expected;
  };
  // The list is 38 bytes: 32 fixed and 6 for "55" at offset 32. Three entries would need 80 bytes.
  // 0x0AAAAAAB entries of 24 bytes come to 2^32 + 8, which wraps to 8 and would pass a 32-bit
  // check. Offset 36 plus 6 ends at 42, past the list; 32 plus 0xFFFFFFF0 wraps to 16 if added in
  // 32 bits.
  const Case cases[] = {
      {"total size 31 with one entry", 0, 0, 31, std::nullopt, LINEERR_STRUCTURETOOSMALL},
      {"more entries than the size holds", 0, 0, std::nullopt, 3, LINEERR_STRUCTURETOOSMALL},
      {"entry count whose byte count wraps in 32 bits", 0, 0, std::nullopt, 0x0AAAAAABu, LINEERR_STRUCTURETOOSMALL},
      {"destination offset past dwTotalSize", 4, 0, std::nullopt, std::nullopt, LINEERR_INVALPARAM},
      {"destination size that overflows 32 bits", 0, 0xFFFFFFF0u, std::nullopt, std::nullopt, LINEERR_INVALPARAM},
      {"offset that wraps round to the start", 0xFFFFFFF0u, 0x20, std::nullopt, std::nullopt, LINEERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForwardListBuffer list(1);
    const DWORD text = list.AddText(u"55");
    // The addition is in 32 bits: 32 + 0xFFFFFFF0 stores offset 16, which lies inside the entry
    // itself, and a size of 0x20 then runs to 48, beyond the 38 bytes.
    list.SetEntry(0, LINEFORWARDMODE_UNCOND, text + c.destOffsetFromText, c.destSize ? c.destSize : TextSize(u"55"));
    auto* lpList = const_cast<LINEFORWARDLIST*>(list.Get(c.totalSize));
    // Changed in the finished copy, so the count claims entries for which the buffer has no room.
    if (c.numEntries) lpList->dwNumEntries = *c.numEntries;
    EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, lpList, 0, nullptr, nullptr, nullptr), c.expected);
    EXPECT_EQ(line_->m_nForwardCalls, 0);
  }
}

// The first entry is built before the second fails to parse; it is released (LeakSanitizer
// reports it otherwise) and the parse error is the answer.
TEST_F(LineOpsTest, ForwardEntryThatDoesNotParseReleasesTheOthers) {
  ForwardListBuffer list(2);
  const DWORD good = list.AddText(u"201");
  const DWORD bad = list.AddText(u"20?1");  // a prompt is never dialled
  list.SetEntry(0, LINEFORWARDMODE_UNCOND, good, TextSize(u"201"));
  list.SetEntry(1, LINEFORWARDMODE_UNCOND, bad, TextSize(u"20?1"));
  // The answer is the second entry's own error, not a general one, and the line is never called
  // with the half that did parse.
  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, list.Get(), 0, nullptr, nullptr, nullptr),
            LINEERR_DIALPROMPT);
  EXPECT_EQ(line_->m_nForwardCalls, 0);
}

// The line writes 0x1234 into the handle and then fails. A null handle at the end therefore means
// that the provider cleared it, not that it was never set.
TEST_F(LineOpsTest, ForwardFailedByTheLineReleasesEntriesAndClearsTheConsultationCall) {
  ForwardListBuffer list(1);
  const DWORD dest = list.AddText(u"201");
  list.SetEntry(0, LINEFORWARDMODE_UNCOND, dest, TextSize(u"201"));
  line_->m_lForwardResult = LINEERR_OPERATIONFAILED;
  HDRVCALL hdConsult = nullptr;
  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, list.Get(), 0, nullptr, &hdConsult, nullptr),
            LINEERR_OPERATIONFAILED);
  EXPECT_EQ(line_->m_nForwardCalls, 1);
  EXPECT_EQ(hdConsult, nullptr);
  // The line returned before its swap, so the one entry stayed with the provider, which has to
  // release it.
  EXPECT_TRUE(line_->m_forwarded.empty());
}

TEST_F(LineOpsTest, ForwardCallParametersAreCopiedAndCheckedForOneAddressOnly) {
  LINECALLPARAMS params = MakeParams(0, 0, 0, 0, {0, 0, 0, 0});

  // All addresses: neither copied nor checked, even when the line would refuse them.
  line_->m_lCanSupportCall = LINEERR_INVALCALLPARAMS;
  // This call is accepted and brings the line's call count to 1. Both refusals below must leave it
  // at 1.
  EXPECT_EQ(sp_.lineForward(line_, nullptr, kRequestId, nullptr, 0, nullptr, nullptr, &params), 0);
  EXPECT_FALSE(line_->m_forwardParams.has_value());

  // One address: a refused copy ends the operation.
  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, nullptr, 0, nullptr, nullptr, &params),
            LINEERR_INVALCALLPARAMS);
  EXPECT_EQ(line_->m_nForwardCalls, 1);

  // Too short to take the defaults: refused before anything is copied.
  LINECALLPARAMS shortParams = params;
  shortParams.dwTotalSize = sizeof(DWORD);
  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, nullptr, 0, nullptr, nullptr, &shortParams),
            LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(line_->m_nForwardCalls, 1);

  // An accepted copy reaches the line with its defaults; the caller's structure is untouched.
  line_->m_lCanSupportCall = 0;
  EXPECT_EQ(sp_.lineForward(line_, address_, kRequestId, nullptr, 0, nullptr, nullptr, &params), 0);
  // The assertion guards the dereference on the next line: the optional is filled only if the
  // provider passed a copy of the parameters.
  ASSERT_TRUE(line_->m_forwardParams.has_value());
  EXPECT_EQ(line_->m_forwardParams->dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE);
  EXPECT_EQ(params.dwMediaMode, 0u);
}

// ---- device-specific requests ------------------------------------------------------------------

class CDevSpecificCall : public CTSPICallAppearance {
 public:
  // Stands in the chain as its first link: it logs that it was asked and returns the preset
  // answer. m_pAsked must be set before use, as nothing here sets it.
  LONG DevSpecific(DRV_REQUESTID, LPVOID, DWORD) override {
    m_pAsked->push_back("call");
    return m_lAnswer;
  }
  std::vector<std::string>* m_pAsked = nullptr;
  LONG m_lAnswer = LINEERR_OPERATIONUNAVAIL;
};

// The chain's middle link, which works like the call's class. Its answer decides whether the line
// is asked at all.
class CDevSpecificAddress : public CTSPIAddressInfo {
 public:
  LONG DevSpecific(CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) override {
    m_pAsked->push_back("address");
    return m_lAnswer;
  }
  std::vector<std::string>* m_pAsked = nullptr;
  LONG m_lAnswer = LINEERR_OPERATIONUNAVAIL;
};

// The one answer that passes the request on. Any other value, whether 0, a positive number or a
// different error, ends the chain there.
constexpr LONG kDecline = LINEERR_OPERATIONUNAVAIL;

TEST_F(LineOpsTest, DevSpecificGoesFromCallToAddressToLineUntilOneAnswers) {
  struct Case {
    const char* name;
    std::optional<LONG> call;     // none: no call given
    std::optional<LONG> address;  // none: no address given
    LONG line;
    LONG expected;
    std::vector<std::string> asked;
  };
  // Address and line answer 5 and 6, so the result alone tells which of them replied; the list of
  // names also shows that nobody further down was asked.
  const Case cases[] = {
      {"call answers", 0, 5, 6, 0, {"call"}},
      {"call's error ends the chain", LINEERR_INVALPARAM, 5, 6, LINEERR_INVALPARAM, {"call"}},
      {"address answers after the call declines", kDecline, 5, 6, 5, {"call", "address"}},
      {"address answers 0 without a call", std::nullopt, 0, 6, 0, {"address"}},
      {"line answers after the address declines", std::nullopt, kDecline, 6, 6, {"address", "line"}},
      {"line alone", std::nullopt, std::nullopt, 6, 6, {"line"}},
      {"all decline", kDecline, kDecline, kDecline, kDecline, {"call", "address", "line"}},
  };
  auto* pCall = new CDevSpecificCall;
  auto* pAddr = new CDevSpecificAddress;
  pCall->m_pAsked = pAddr->m_pAsked = &asked_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked_.clear();
    // When the case gives no call or address a null pointer is passed below, so the 0 put in here
    // is not used as an answer.
    pCall->m_lAnswer = c.call.value_or(0);
    pAddr->m_lAnswer = c.address.value_or(0);
    line_->m_lDevSpecific = c.line;
    EXPECT_EQ(sp_.lineDevSpecific(line_, c.address ? pAddr : nullptr, c.call ? pCall : nullptr, kRequestId,
                                  nullptr, 0),
              c.expected);
    EXPECT_EQ(asked_, c.asked);
  }
  // Both objects were created with new and are reference counted, so the test gives up its
  // references instead of deleting them.
  pAddr->DecRef();
  pCall->DecRef();
}

// ---- media control -----------------------------------------------------------------------------

TEST_F(LineOpsTest, MediaControlNeedsTheFeatureOfEveryObjectGiven) {
  struct Case {
    const char* name;
    bool withCall, callOffers;
    bool withAddress, addressOffers;
    bool lineOffers;
  };
  // Each row misses the feature on the line or on an object that is passed, so the same refusal is
  // expected throughout. An object that is not passed does not count: in the third row the call is
  // null and only the address is at fault.
  const Case cases[] = {
      {"line lacks it, nothing else given", false, false, false, false, false},
      {"line lacks it, call and address offer it", true, true, true, true, false},
      {"address lacks it", false, false, true, false, true},
      {"call lacks it", true, false, true, true, true},
  };
  auto* pCall = new CTSPICallAppearance;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole feature word is assigned, not one bit added, so nothing is carried over from the
    // previous row.
    pCall->GetCallStatus().dwCallFeatures = c.callOffers ? LINECALLFEATURE_SETMEDIACONTROL : 0;
    address_->GetAddressStatus().dwAddressFeatures = c.addressOffers ? LINEADDRFEATURE_SETMEDIACONTROL : 0;
    line_->GetLineDevStatus().dwLineFeatures = c.lineOffers ? LINEFEATURE_SETMEDIACONTROL : 0;
    EXPECT_EQ(sp_.lineSetMediaControl(line_, c.withAddress ? address_ : nullptr, c.withCall ? pCall : nullptr,
                                      nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              LINEERR_OPERATIONUNAVAIL);
  }
  pCall->DecRef();
}

// The lists are copied into one record the request carries; the caller gets the request's
// result once it completed.
TEST_F(LineOpsTest, MediaControlRunsAsARequestAndAnswersItsResult) {
  line_->GetLineDevStatus().dwLineFeatures = LINEFEATURE_SETMEDIACONTROL;
  address_->GetAddressStatus().dwAddressFeatures = LINEADDRFEATURE_SETMEDIACONTROL;
  auto* pCall = new CTSPICallAppearance;
  pCall->Init(address_, nullptr);
  pCall->GetCallStatus().dwCallFeatures = LINECALLFEATURE_SETMEDIACONTROL;

  std::vector<LINEMEDIACONTROLDIGIT> digits{{u'5', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_PAUSE},
                                            {u'#', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_RESUME}};
  LINEMEDIACONTROLMEDIA media{LINEMEDIAMODE_G3FAX, 0, LINEMEDIACONTROL_START};
  // The three frequencies differ (350, 440, 480), so the 480 expected below can only come from the
  // third.
  LINEMEDIACONTROLTONE tone{0, 500, 350, 440, 480, LINEMEDIACONTROL_RESET};
  std::vector<LINEMEDIACONTROLCALLSTATE> states{
      {LINECALLSTATE_IDLE, LINEMEDIACONTROL_NONE}, {LINECALLSTATE_BUSY, 0}, {LINECALLSTATE_CONNECTED, 0}};
  // Captures by reference and always passes the same lists with counts 2, 1, 1 and 3; only the
  // address and the call vary between uses.
  auto setMediaControl = [&](CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCallGiven) {
    return sp_.lineSetMediaControl(line_, pAddr, pCallGiven, digits.data(), 2, &media, 1, &tone, 1, states.data(), 3);
  };

  EXPECT_EQ(setMediaControl(address_, pCall), 0);
  EXPECT_EQ(line_->m_mediaSeen, (std::vector<size_t>{2, 1, 1, 3}));
  EXPECT_EQ(line_->m_mediaFirstValues, (std::vector<DWORD>{u'5', 480, LINEMEDIACONTROL_NONE}));
  EXPECT_EQ(line_->m_pMediaAddr, address_);
  EXPECT_EQ(line_->m_pMediaCall, pCall);

  line_->m_lMediaResult = LINEERR_OPERATIONFAILED;
  EXPECT_EQ(setMediaControl(nullptr, nullptr), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(line_->m_pMediaAddr, nullptr);
  EXPECT_EQ(line_->m_pMediaCall, nullptr);
  // Both completed requests have left the queue; the caller's wait does not leave them behind.
  EXPECT_EQ(line_->GetRequestCount(), 0);

  // The line refuses the lists: no request is made.
  line_->m_mediaSeen.clear();
  line_->m_lValidateMedia = LINEERR_INVALDIGITLIST;
  EXPECT_EQ(setMediaControl(nullptr, nullptr), LINEERR_INVALDIGITLIST);
  EXPECT_TRUE(line_->m_mediaSeen.empty());
  pCall->DecRef();
}

// The caller stays blocked while the request runs and answers what another thread completes
// it with.
TEST_F(LineOpsTest, ConcurrentCompletionEndsTheMediaControlWait) {
  line_->GetLineDevStatus().dwLineFeatures = LINEFEATURE_SETMEDIACONTROL;
  line_->m_fHoldMediaRequest = true;
  const LINEMEDIACONTROLDIGIT digit{u'1', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_PAUSE};
  // Neither 0 nor a LINEERR value, which is negative as a LONG, so it cannot be mistaken for an
  // answer of the provider.
  constexpr LONG kNotDone = 1;
  std::atomic<LONG> result{kNotDone};
  std::thread caller([&] {
    result = sp_.lineSetMediaControl(line_, nullptr, nullptr, const_cast<LINEMEDIACONTROLDIGIT*>(&digit), 1,
                                     nullptr, 0, nullptr, 0, nullptr, 0);
  });
  // Running, not only queued: completing it before its handler saw it would test nothing.
  for (int i = 0; i < 500 && !line_->m_fMediaDispatched; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 rounds of 10 ms, about 5 seconds. This must not become an
  // assertion that returns: leaving with the thread unjoined would end the process in
  // std::terminate.
  EXPECT_TRUE(line_->m_fMediaDispatched) << "the request never ran";
  EXPECT_EQ(result.load(), kNotDone);
  // True means there was a current request to complete. This is what wakes the caller, so without
  // it the join below would wait for the request.
  EXPECT_TRUE(line_->CompleteCurrentRequest(LINEERR_RESOURCEUNAVAIL));
  caller.join();
  EXPECT_EQ(result.load(), LINEERR_RESOURCEUNAVAIL);
  EXPECT_EQ(line_->m_mediaSeen, (std::vector<size_t>{1, 0, 0, 0}));
}

// ---- tone match --------------------------------------------------------------------------------

TEST_F(LineOpsTest, TonesMatchWhenEachMonitoredFrequencyWasDetected) {
  struct Case {
    DWORD f[3];
    DWORD d[3];
    bool match;
  };
  // The test runs one way only, from monitored to detected. In the third row both monitored zeros
  // are satisfied by the single detected zero and 620 is ignored; in the last row the detected
  // side has no zero, so the match fails.
  const Case cases[] = {
      {{350, 440, 0}, {440, 350, 0}, true},    // any order; zero matches zero
      {{350, 440, 0}, {440, 480, 0}, false},   // 350 missing
      {{480, 0, 0}, {480, 620, 0}, true},      // extra detected frequencies do not matter
      {{480, 620, 0}, {480, 620, 440}, false},  // the monitored zero finds no zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(sp_.TonesMatch(c.f[0], c.f[1], c.f[2], c.d[0], c.d[1], c.d[2]), c.match) << c.f[0] << "," << c.f[1];
}

// ---- UI dialogs ----------------------------------------------------------------------------------

// TAPI's side of LINE_CREATEDIALOGINSTANCE: a handle of its own for each dialog the line creates,
// and the provider's handle TAPI hands back later.
struct DialogTapi {
  // The parameters structure is used in both directions: the handle written into it is what the
  // provider takes as TAPI's name for the dialog, and hdDlgInst is the provider's own name, kept
  // for later calls.
  static void CALLBACK Proc(HTAPILINE, HTAPICALL, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR, DWORD_PTR) {
    if (dwMsg != LINE_CREATEDIALOGINSTANCE) return;
    auto* pParams = reinterpret_cast<TUISPICREATEDIALOGINSTANCEPARAMS*>(p1);
    pParams->htDlgInst = reinterpret_cast<HTAPIDIALOGINSTANCE>(++s_nextHandle);
    s_lastProviderHandle = pParams->hdDlgInst;
  }
  // Static and never reset, so handles keep rising through the run and no two dialogs share one.
  // The increment comes first, so the first handle is 0xD101.
  static inline uintptr_t s_nextHandle = 0xD100;
  static inline HDRVDIALOGINSTANCE s_lastProviderHandle = nullptr;
};

class DialogTest : public LineOpsTest {
 protected:
  void SetUp() override {
    // A dialog names the provider to TAPI by the handle TAPI gave at enumeration.
    DWORD dwLines = 0, dwPhones = 0;
    // Has to run before the base SetUp initialises the provider, so that the provider handle is
    // known when the first dialog is made.
    ASSERT_EQ(sp_.providerEnumDevices(kProviderId, &dwLines, &dwPhones, reinterpret_cast<HPROVIDER>(0x5050), nullptr,
                                      nullptr),
              0);
    LineOpsTest::SetUp();
    // Opening the line gives it the callback through which CreateUIDialog reaches DialogTapi; a
    // dialog made earlier would have nobody to hand out its handle.
    ASSERT_EQ(line_->Open(reinterpret_cast<HTAPILINE>(0x6060), &DialogTapi::Proc, TAPIVERSION_PROVIDER), 0);
  }
  void TearDown() override {
    // The line is closed while it still exists; the base TearDown then shuts the provider down.
    line_->Close();
    LineOpsTest::TearDown();
  }

  // A dialog of the line with that value: TAPI's handle and the provider's.
  std::pair<HTAPIDIALOGINSTANCE, HDRVDIALOGINSTANCE> NewDialog(DWORD dwValue) {
    const HTAPIDIALOGINSTANCE htDlg = line_->CreateUIDialog(kRequestId, dwValue, nullptr, 0);
    EXPECT_NE(htDlg, nullptr);
    // The static holds only the latest provider handle, so it must be read before another dialog
    // is created.
    return {htDlg, DialogTapi::s_lastProviderHandle};
  }
};

TEST_F(DialogTest, DialogDataReachesTheLineWithTheValueOfItsDialog) {
  const auto first = NewDialog(0x51);
  const auto second = NewDialog(0x52);
  DWORD block[2] = {1, 2};
  line_->m_lDialogData = 0x77;
  // The second dialog is asked for first, so a line that merely used the newest or the oldest
  // value would fail. The 0x77 shows that the line's result is passed back unchanged.
  EXPECT_EQ(TSPI_providerGenericDialogData(reinterpret_cast<DWORD_PTR>(second.second), TUISPIDLL_OBJECT_DIALOGINSTANCE,
                                           block, sizeof(block)),
            0x77);
  EXPECT_EQ(TSPI_providerGenericDialogData(reinterpret_cast<DWORD_PTR>(first.second), TUISPIDLL_OBJECT_DIALOGINSTANCE,
                                           block, sizeof(block)),
            0x77);
  const std::vector<std::pair<DWORD_PTR, LPVOID>> expected = {{0x52, block}, {0x51, block}};
  EXPECT_EQ(line_->m_dialogData, expected);
}

TEST_F(DialogTest, FreeingADialogLetsTheLineForgetIt) {
  const auto first = NewDialog(0x61);
  const auto second = NewDialog(0x62);
  EXPECT_EQ(TSPI_providerFreeDialogInstance(first.second), 0);
  // The provider's handle goes in, but the line is told TAPI's handle together with the dialog's
  // value.
  const std::vector<std::pair<HTAPIDIALOGINSTANCE, DWORD>> freed = {{first.first, 0x61}};
  EXPECT_EQ(line_->m_freedDialogs, freed);
  // A value of 0 means that the line no longer knows the handle, which is why the dialogs here are
  // created with nonzero values.
  EXPECT_EQ(line_->GetDialogInstanceValue(first.first), 0u);
  EXPECT_EQ(line_->GetDialogInstanceValue(second.first), 0x62u);

  // A freed dialog, or a handle the provider never gave, names nothing: refused, never followed.
  int local = 0;
  // The address of a local is readable memory, so following it would not crash at once; only a
  // lookup among the handles given out can refuse it.
  for (const auto hdStale : {first.second, reinterpret_cast<HDRVDIALOGINSTANCE>(&local)}) {
    DWORD block[2] = {};
    EXPECT_EQ(TSPI_providerGenericDialogData(reinterpret_cast<DWORD_PTR>(hdStale), TUISPIDLL_OBJECT_DIALOGINSTANCE,
                                             block, sizeof(block)),
              LINEERR_INVALPARAM);
    EXPECT_EQ(TSPI_providerFreeDialogInstance(hdStale), LINEERR_INVALPARAM);
  }
  EXPECT_TRUE(line_->m_dialogData.empty());
  EXPECT_EQ(line_->m_freedDialogs, freed);
}

}  // namespace
