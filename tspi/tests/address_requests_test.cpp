// The address's request makers: transfer set-up and completion, conference set-up, unpark,
// pickup and forwarding, the calls they create, and what their completion does to the address.
#include <functional>

#include "call_requests_fixture.h"

namespace callreq_test {
namespace {

// Calls the request makers on an address and its calls, then follows each request through the
// queue. An accepted request returns its id, hands out driver handles for the calls it creates and
// can be found with Queued; Complete then plays the switch's answer, with or without an error.
// Refusals are expected to leave no new call behind. The limits, flags and feature bits that
// decide the outcome are written directly into the address and call records before each attempt,
// and tables that reuse one address clear the pending requests between rows.
constexpr DRV_REQUESTID kRequestID = 0x66;
// An accepted asynchronous TSPI request returns its own positive id, while LINEERR codes are
// negative, so one comparison tells both outcomes apart. The cast gives it the LONG type those
// functions return.
const LONG kQueued = static_cast<LONG>(kRequestID);

class AddressRequestTest : public CallRequestTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the address whose capabilities are changed next
    // comes from it.
    CallRequestTest::SetUp();
    LINEADDRESSCAPS& caps = address->GetAddressCaps();
    // These limits are what several tests count against: two held calls exhaust a limit, and a
    // conference of three parties is accepted where four are refused.
    caps.dwMaxNumActiveCalls = 2;
    caps.dwMaxNumOnHoldCalls = 2;
    caps.dwMaxNumConference = 3;
    caps.dwTransferModes = LINETRANSFERMODE_TRANSFER | LINETRANSFERMODE_CONFERENCE;
  }

  // The call a transfer is set up from, with its consultation call attached.
  std::pair<CTSPICallAppearance*, CTSPICallAppearance*> TransferPair() {
    CTSPICallAppearance* pCall = NewCall();
    CTSPICallAppearance* pConsult = NewCall();
    // This link is what CompleteTransfer checks the consultation call against. Without it the pair
    // would be refused like two unrelated calls.
    pCall->SetConsultationCall(pConsult);
    return {pCall, pConsult};
  }
};

// ---- transfer set-up ---------------------------------------------------------------------------

TEST_F(AddressRequestTest, SetupTransferCreatesAnAttachedConsultationCall) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_SETUPTRANSFER);
  // Taken after NewCall, so the later difference of one is the consultation call alone.
  const unsigned before = address->GetCallCount();
  HDRVCALL hdConsult = nullptr;
  const HTAPICALL htConsult = EventRecorder::NextHandle();
  ASSERT_EQ(pCall->SetupTransfer(kRequestID, htConsult, &hdConsult, nullptr), kQueued);
  CTSPICallAppearance* pConsult = pCall->GetAttachedCall();
  ASSERT_NE(pConsult, nullptr);
  EXPECT_EQ(address->GetCallCount(), before + 1);
  EXPECT_EQ(hdConsult, pConsult->GetHandleAs<HDRVCALL>());
  // The new call must carry the handle TAPI passed in, and the driver handle written to hdConsult
  // must lead back to the same call. Later events and requests depend on this pairing.
  EXPECT_EQ(pConsult->GetCallHandle(), htConsult);
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);
  EXPECT_EQ(pConsult->GetCallInfoStruct().dwOrigin, LINECALLORIGIN_OUTBOUND);
  // The request waits on the original call, not on the consultation call it created. The cast
  // relies on the request type asked for, so the type and the class must be changed together.
  auto* pRequest = static_cast<RTSetupTransfer*>(Queued(pCall, REQUEST_SETUPTRANSFER));
  ASSERT_NE(pRequest, nullptr);
  EXPECT_EQ(pRequest->GetConsultationCall(), pConsult);
}

TEST_F(AddressRequestTest, SetupTransferCountsHeldCallsAgainstTheActiveLimit) {
  struct Case {
    const char* name;
    DWORD dwOnHold, dwOnHoldPend;
    LONG lExpected;
  };
  // Both limits are 2. One held and one pending call pass although together they make 2, so the
  // sum alone does not decide. Two held calls are refused with none active, and so are two calls
  // held pending.
  const Case cases[] = {
      {"room for both", 1, 1, kQueued},
      {"held calls at the active limit, none active", 2, 0, LINEERR_CALLUNAVAIL},
      {"held-pending calls at the held limit", 0, 2, LINEERR_CALLUNAVAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    address->GetAddressStatus().dwNumOnHoldCalls = c.dwOnHold;
    address->GetAddressStatus().dwNumOnHoldPendCalls = c.dwOnHoldPend;
    address->GetAddressStatus().dwNumActiveCalls = 0;
    CTSPICallAppearance* pCall = NewCall();
    GiveFeatures(pCall, LINECALLFEATURE_SETUPTRANSFER);
    // Counted once the row's own call exists, so that an unchanged count means the refused request
    // created no consultation call.
    const unsigned before = address->GetCallCount();
    HDRVCALL hdConsult = nullptr;
    EXPECT_EQ(pCall->SetupTransfer(kRequestID, EventRecorder::NextHandle(), &hdConsult, nullptr), c.lExpected);
    if (c.lExpected != kQueued) {
      EXPECT_EQ(address->GetCallCount(), before);
      EXPECT_EQ(pCall->GetAttachedCall(), nullptr);
    }
    // Clears the request of an accepted row, so the next one starts with nothing pending on the
    // line.
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(AddressRequestTest, OneStepTransferNeedsTheSecondFeatureWhereTheCallHasAny) {
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwCallParamFlags = LINECALLPARAMFLAGS_ONESTEPTRANSFER;
  struct Case {
    DWORD dwFeatures2;
    LONG lExpected;
  };
  // A second feature word of 0 means the call states nothing there, and the one-step flag passes.
  // Once the word has some bit, LINECALLFEATURE2_ONESTEPTRANSFER must be among them:
  // NOHOLDCONFERENCE alone is refused.
  for (const Case& c : {Case{0, kQueued}, Case{LINECALLFEATURE2_NOHOLDCONFERENCE, LINEERR_OPERATIONUNAVAIL},
                        Case{LINECALLFEATURE2_ONESTEPTRANSFER, kQueued}}) {
    SCOPED_TRACE(c.dwFeatures2);
    CTSPICallAppearance* pCall = NewCall();
    {
      // Both feature words are written under the call's lock. The inner block ends the lock before
      // SetupTransfer is called.
      CObjectLockGuard lock(pCall);
      pCall->GetCallStatus().dwCallFeatures = LINECALLFEATURE_SETUPTRANSFER;
      pCall->GetCallStatus().dwCallFeatures2 = c.dwFeatures2;
    }
    HDRVCALL hdConsult = nullptr;
    EXPECT_EQ(pCall->SetupTransfer(kRequestID, EventRecorder::NextHandle(), &hdConsult, &params), c.lExpected);
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
  CTSPICallAppearance* pWithout = NewCall();
  // Every feature except the one needed, so the refusal can come from no other missing bit.
  GiveFeatures(pWithout, ~LINECALLFEATURE_SETUPTRANSFER);
  HDRVCALL hdConsult = nullptr;
  EXPECT_EQ(pWithout->SetupTransfer(kRequestID, EventRecorder::NextHandle(), &hdConsult, nullptr),
            LINEERR_OPERATIONUNAVAIL);
}

// ---- transfer completion -----------------------------------------------------------------------

TEST_F(AddressRequestTest, CompleteTransferNeedsTheCallHeldForTransfer) {
  struct Case {
    DWORD dwState;
    bool fTransferHeld;
    LONG lExpected;
  };
  // A call on hold pending transfer can be completed without any flag. Plain hold needs
  // LINEADDRCAPFLAGS_TRANSFERHELD, and that flag does not help a connected call.
  const Case cases[] = {
      {LINECALLSTATE_ONHOLDPENDTRANSFER, false, kQueued},
      {LINECALLSTATE_ONHOLD, false, LINEERR_INVALCALLSTATE},
      {LINECALLSTATE_ONHOLD, true, kQueued},
      {LINECALLSTATE_CONNECTED, true, LINEERR_INVALCALLSTATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwState << " held=" << c.fTransferHeld);
    // Assigned, not added with |, so a row that wants no flag also removes the one set by the row
    // before.
    address->GetAddressCaps().dwAddrCapFlags = c.fTransferHeld ? LINEADDRCAPFLAGS_TRANSFERHELD : 0;
    // A fresh pair for each row, because an accepted request has already changed or claimed the
    // calls it was given.
    auto [pCall, pConsult] = TransferPair();
    pCall->SetCallState(c.dwState);
    GiveFeatures(pCall, LINECALLFEATURE_COMPLETETRANSF);
    EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
              c.lExpected);
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(AddressRequestTest, CompleteTransferRefusals) {
  auto [pCall, pConsult] = TransferPair();
  pCall->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER);
  CTSPICallAppearance* pStranger = NewCall();
  HDRVCALL hdConf = nullptr;
  // Each step below removes the obstacle of the one before: first the call feature, then the
  // transfer mode, then the consultation call. That way each error has a single cause.
  GiveFeatures(pCall, ~LINECALLFEATURE_COMPLETETRANSF);
  EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
            LINEERR_OPERATIONUNAVAIL);
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETETRANSF);
  // Narrows the modes set in SetUp, so the conference transfer fails on its mode although hdConf
  // is a valid place for the handle.
  address->GetAddressCaps().dwTransferModes = LINETRANSFERMODE_TRANSFER;
  EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, &hdConf, LINETRANSFERMODE_CONFERENCE),
            LINEERR_INVALTRANSFERMODE);
  address->GetAddressCaps().dwTransferModes = LINETRANSFERMODE_TRANSFER | LINETRANSFERMODE_CONFERENCE;
  // Only the call's own consultation, unless any two calls can be joined.
  EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pStranger, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
            LINEERR_INVALCONSULTCALLHANDLE);
  // With this flag the same stranger that was just refused is accepted; nothing else about the two
  // calls has changed.
  address->GetAddressCaps().dwAddrCapFlags = LINEADDRCAPFLAGS_TRANSFERMAKE;
  EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pStranger, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
            kQueued);
  // The accepted request is removed, so the conference attempt that follows is not made on a call
  // that already has a transfer waiting.
  line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  // A transfer into a conference hands out the conference call.
  const unsigned before = address->GetCallCount();
  EXPECT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, nullptr, LINETRANSFERMODE_CONFERENCE),
            LINEERR_INVALPOINTER);
  // The null handle pointer has to be noticed before the conference call is made, or a call would
  // be left that nobody was given a handle to.
  EXPECT_EQ(address->GetCallCount(), before);
}

TEST_F(AddressRequestTest, TransferIntoAConferenceMakesItTheOwnerOfBothCalls) {
  auto [pCall, pConsult] = TransferPair();
  pCall->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER);
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETETRANSF);
  HDRVCALL hdConf = nullptr;
  ASSERT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, EventRecorder::NextHandle(), &hdConf,
                                      LINETRANSFERMODE_CONFERENCE),
            kQueued);
  // The owner is already set while the request is still waiting: both calls belong to the
  // conference before the switch has answered.
  CTSPICallAppearance* pConf = pCall->GetConferenceOwner();
  ASSERT_NE(pConf, nullptr);
  EXPECT_EQ(pConf->GetCallType(), CTSPICallAppearance::Conference);
  EXPECT_EQ(pConsult->GetConferenceOwner(), pConf);
  EXPECT_EQ(hdConf, pConf->GetHandleAs<HDRVCALL>());
}

TEST_F(AddressRequestTest, CompletedTransferEndsTheConsultationOnBothSides) {
  auto [pCall, pConsult] = TransferPair();
  pCall->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER);
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETETRANSF);
  ASSERT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
            kQueued);
  // The switch refuses the transfer. The consultation must stay attached, since the same pair is
  // used for a second attempt below.
  ASSERT_TRUE(Complete(pCall, REQUEST_COMPLETETRANSFER, LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pCall->GetAttachedCall(), pConsult);

  // The call is given the feature again before the retry, as the test does not count on it
  // surviving the failed completion.
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETETRANSF);
  ASSERT_EQ(address->CompleteTransfer(pCall, kRequestID, pConsult, nullptr, nullptr, LINETRANSFERMODE_TRANSFER),
            kQueued);
  ASSERT_TRUE(Complete(pCall, REQUEST_COMPLETETRANSFER));
  // Both directions of the link must be cleared. One left behind would still point at the other
  // call after the transfer has ended the consultation.
  EXPECT_EQ(pCall->GetAttachedCall(), nullptr);
  EXPECT_EQ(pConsult->GetAttachedCall(), nullptr);
}

// ---- conference set-up -------------------------------------------------------------------------

TEST_F(AddressRequestTest, SetupConferenceFromACallOrFromNothingAsTheAddressAllows) {
  struct Case {
    const char* name;
    bool fWithCall;
    bool fSetupConfNull;
    LONG lExpected;
  };
  // Whether a call is passed must match the address: with LINEADDRCAPFLAGS_SETUPCONFNULL a
  // conference starts without a call and a given one is refused; without the flag it is the other
  // way round. Both mismatches give LINEERR_INVALCALLHANDLE.
  const Case cases[] = {
      {"call, address needs one", true, false, kQueued},
      {"call, address starts from nothing", true, true, LINEERR_INVALCALLHANDLE},
      {"no call, address needs one", false, false, LINEERR_INVALCALLHANDLE},
      {"no call, address starts from nothing", false, true, kQueued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    address->GetAddressCaps().dwAddrCapFlags = c.fSetupConfNull ? LINEADDRCAPFLAGS_SETUPCONFNULL : 0;
    CTSPICallAppearance* pCall = c.fWithCall ? NewCall() : nullptr;
    if (pCall != nullptr) GiveFeatures(pCall, LINECALLFEATURE_SETUPCONF);
    // Set in each row, so a request without a call is judged by the handle rule and not refused
    // for a missing address feature.
    address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_SETUPCONF;
    const unsigned before = address->GetCallCount();
    HDRVCALL hdConf = nullptr, hdConsult = nullptr;
    EXPECT_EQ(address->SetupConference(kRequestID, pCall, EventRecorder::NextHandle(), &hdConf,
                                       EventRecorder::NextHandle(), &hdConsult, 3, nullptr),
              c.lExpected);
    // An accepted set-up adds two calls, the conference and its consultation call. A refused one
    // adds neither.
    EXPECT_EQ(address->GetCallCount(), before + (c.lExpected == kQueued ? 2 : 0));
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(AddressRequestTest, SetupConferenceBuildsTheConferenceAndItsConsultation) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_SETUPCONF);
  HDRVCALL hdConf = nullptr, hdConsult = nullptr;
  // Four parties are one more than dwMaxNumConference allows. The same call is used again straight
  // afterwards with three, so the refusal must leave it fit for a new attempt.
  EXPECT_EQ(address->SetupConference(kRequestID, pCall, EventRecorder::NextHandle(), &hdConf,
                                     EventRecorder::NextHandle(), &hdConsult, 4, nullptr),
            LINEERR_INVALPARAM);
  ASSERT_EQ(address->SetupConference(kRequestID, pCall, EventRecorder::NextHandle(), &hdConf,
                                     EventRecorder::NextHandle(), &hdConsult, 3, nullptr),
            kQueued);
  CTSPICallAppearance* pConf = pCall->GetConferenceOwner();
  ASSERT_NE(pConf, nullptr);
  EXPECT_EQ(hdConf, pConf->GetHandleAs<HDRVCALL>());
  // The consultation call hangs on the conference, not on the original call, which is tied to the
  // conference through its owner.
  CTSPICallAppearance* pConsult = pConf->GetAttachedCall();
  ASSERT_NE(pConsult, nullptr);
  EXPECT_EQ(hdConsult, pConsult->GetHandleAs<HDRVCALL>());
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);
  // Here the request waits on the conference call, unlike a transfer set-up, which waits on the
  // original one. GetOriginalCall is the way back from it.
  auto* pRequest = static_cast<RTSetupConference*>(Queued(pConf, REQUEST_SETUPCONFERENCE));
  ASSERT_NE(pRequest, nullptr);
  EXPECT_EQ(pRequest->GetOriginalCall(), pCall);
  EXPECT_EQ(pRequest->GetPartyCount(), 3u);
}

// ---- unpark and pickup -------------------------------------------------------------------------

TEST_F(AddressRequestTest, UnparkAndPickupRefusals) {
  CTSPIAddressInfo* pMonitored = line->CreateMonitoredAddress(u"209", u"Watch");
  ASSERT_NE(pMonitored, nullptr);
  HDRVCALL hdCall = nullptr;
  DialStringList one = Records({{u"700", u""}});
  DialStringList none;
  // The record list is a good one, so it is the monitored address itself that refuses. The next
  // line reverses this: an address that may unpark, but an empty list.
  EXPECT_EQ(pMonitored->Unpark(kRequestID, EventRecorder::NextHandle(), &hdCall, one), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(address->Unpark(kRequestID, EventRecorder::NextHandle(), &hdCall, none), LINEERR_INVALADDRESS);

  // Takes the pickup features out of the status, so the first Pickup has none to rely on. Group
  // pickup alone is then given back below.
  address->GetAddressStatus().dwAddressFeatures &= ~0xF04u;
  EXPECT_EQ(address->Pickup(kRequestID, EventRecorder::NextHandle(), &hdCall, one, u""), LINEERR_OPERATIONUNAVAIL);
  address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_PICKUPGROUP;
  address->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_PICKUPGROUPID;
  // The address now asks for a group id, and the empty group text does not supply one.
  EXPECT_EQ(address->Pickup(kRequestID, EventRecorder::NextHandle(), &hdCall, one, u""), LINEERR_INVALGROUPID);
  // None of the four refusals may write a handle, as there is no call for it to stand for.
  EXPECT_EQ(hdCall, nullptr);
}

TEST_F(AddressRequestTest, UnparkAndPickupHandOutACallForTheirRequest) {
  struct Case {
    const char* name;
    DWORD dwType;
    DWORD dwReason;
    // Pickup takes a group text that Unpark lacks. Wrapping both in one signature lets the same
    // checks run for each.
    std::function<LONG(CTSPIAddressInfo*, HTAPICALL, LPHDRVCALL, DialStringList&)> make;
  };
  address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_PICKUP;
  const Case cases[] = {
      {"unpark", REQUEST_UNPARK, LINECALLREASON_UNPARK,
       [](CTSPIAddressInfo* a, HTAPICALL ht, LPHDRVCALL out, DialStringList& l) {
         return a->Unpark(kRequestID, ht, out, l);
       }},
      {"pickup", REQUEST_PICKUP, LINECALLREASON_PICKUP,
       [](CTSPIAddressInfo* a, HTAPICALL ht, LPHDRVCALL out, DialStringList& l) {
         return a->Pickup(kRequestID, ht, out, l, u"7");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRVCALL hdCall = nullptr;
    const HTAPICALL htCall = EventRecorder::NextHandle();
    DialStringList list = Records({{u"700", u"Lot"}});
    ASSERT_EQ(c.make(address, htCall, &hdCall, list), kQueued);
    // Looking the call up by the handle passed in proves that the address has registered it, not
    // just returned a driver handle.
    CTSPICallAppearance* pCall = address->FindCallByTapiHandle(htCall);
    ASSERT_NE(pCall, nullptr);
    EXPECT_EQ(hdCall, pCall->GetHandleAs<HDRVCALL>());
    EXPECT_EQ(pCall->GetCallInfoStruct().dwReason, c.dwReason);
    EXPECT_NE(Queued(pCall, c.dwType), nullptr);
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(AddressRequestTest, PickupTakesTheCallerFromItsRecord) {
  address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_PICKUP;
  HDRVCALL hdCall = nullptr;
  const HTAPICALL htCall = EventRecorder::NextHandle();
  // The record has a name but an empty address. Only the name flag is then expected, so an
  // application is not told that a caller number is present.
  DialStringList list = Records({{u"", u"Lobby"}});
  ASSERT_EQ(address->Pickup(kRequestID, htCall, &hdCall, list, u""), kQueued);
  CTSPICallAppearance* pCall = address->FindCallByTapiHandle(htCall);
  ASSERT_NE(pCall, nullptr);
  EXPECT_EQ(pCall->GetCallInfoStruct().dwCallerIDFlags, LINECALLPARTYID_NAME);
  EXPECT_EQ(pCall->GetCallerIDInformation().strPartyName, u"Lobby");
}

// ---- forwarding --------------------------------------------------------------------------------

ForwardEntryList TwoEntries() {
  // Entries are created with one reference each, which belongs to the list. It passes on with the
  // list if a request accepts it; otherwise the caller must release it.
  ForwardEntryList entries;
  for (DWORD mode : {LINEFORWARDMODE_UNCOND, LINEFORWARDMODE_BUSY}) {
    auto* pEntry = new ForwardEntry;
    pEntry->AddRef();
    pEntry->dwForwardMode = mode;
    entries.push_back(pEntry);
  }
  return entries;
}

TEST_F(AddressRequestTest, CompletedForwardPutsTheEntriesInForceOnce) {
  // Asks for forwarding changes of addresses to be reported. The event counted at the end depends
  // on this choice.
  line->SetStatusMessages(0, LINEADDRESSSTATE_FORWARD);
  address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_FORWARD;
  ForwardEntryList entries = TwoEntries();
  ASSERT_EQ(address->Forward(kRequestID, entries, 4, nullptr, nullptr, nullptr), kQueued);
  // Acceptance empties the caller's list: the request now holds the entries, so this test must not
  // release them.
  EXPECT_TRUE(entries.empty());
  // Drops events recorded while the request was being made, so the count below covers its
  // completion alone.
  EventRecorder::Reset();
  // A forward belongs to the address and not to a call, hence the null call here and in the later
  // lookup with Queued.
  ASSERT_TRUE(Complete(nullptr, REQUEST_FORWARD));
  EXPECT_EQ(address->GetForwardEntryCount(), 2u);
  EXPECT_EQ(address->GetAddressStatus().dwNumRingsNoAnswer, 4u);
  // Two entries come into force together but give one event, so an application reads the new state
  // once.
  EXPECT_EQ(EventRecorder::Of(LINE_ADDRESSSTATE, nullptr).size(), 1u);
}

TEST_F(AddressRequestTest, ForwardNeedsAForwardFeatureAndMayGoThroughAConsultationCall) {
  address->GetAddressStatus().dwAddressFeatures &= ~0x3001u;
  ForwardEntryList entries = TwoEntries();
  EXPECT_EQ(address->Forward(kRequestID, entries, 0, nullptr, nullptr, nullptr), LINEERR_OPERATIONUNAVAIL);
  // A refused request leaves both entries with the caller, which is why they are released here and
  // not in the accepted case.
  EXPECT_EQ(entries.size(), 2u);
  ReleaseForwardEntries(entries);

  // FORWARDFWD alone is enough; the plain forward feature stays cleared.
  address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_FORWARDFWD;
  // With this flag the forward is set up through a consultation call, so a handle and a place for
  // the driver handle are passed this time.
  address->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_FWDCONSULT;
  entries = TwoEntries();
  HDRVCALL hdConsult = nullptr;
  ASSERT_EQ(address->Forward(kRequestID, entries, 0, EventRecorder::NextHandle(), &hdConsult, nullptr), kQueued);
  auto* pRequest = static_cast<RTForward*>(Queued(nullptr, REQUEST_FORWARD));
  ASSERT_NE(pRequest, nullptr);
  // Only the request knows this call here, as no original call exists that it could be attached
  // to.
  CTSPICallAppearance* pConsult = pRequest->GetConsultationCall();
  ASSERT_NE(pConsult, nullptr);
  EXPECT_EQ(hdConsult, pConsult->GetHandleAs<HDRVCALL>());
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);
}

}  // namespace
}  // namespace callreq_test
