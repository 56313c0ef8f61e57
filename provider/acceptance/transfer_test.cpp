// Transfer, redirect and pickup through TAPI and the PBX: a blind transfer, a consultation
// transfer of a held call to its consultation call, the redirect of an offered call, the refusal
// to redirect a call already answered, and the pickup of a call ringing at another line. Each
// with what the PBX is asked, the TAPI completions and the call states.
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::TapiCall;
using tapihost::Record;

class Transfer : public AcceptanceTest {
 protected:
  explicit Transfer(acceptance::Options options = {}) : AcceptanceTest(std::move(options)) {}
  void OpenAlice() {
    StartHostAndWaitForPoll();
    alice_ = OpenLine(u"Alice (201)");
    ASSERT_NE(alice_, tapihost::kNoDevice);
  }
  // Alice calls the user of that number, who answers at the phone; the call once CONNECTED.
  TapiCall AnsweredCall(const std::u16string& number, const std::string& calleeCn) {
    const TapiCall call = PlaceCall(alice_, number);
    const auto callee = WaitForLegOf(calleeCn);
    EXPECT_TRUE(callee.has_value());
    if (callee) {
      EXPECT_TRUE(pbx().Answer(callee->handle));
    }
    EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
    return call;
  }
  // An outside party calls Alice; the call TAPI is given, once the phone rings.
  std::optional<TapiCall> RingingCall() {
    EXPECT_NE(pbx().CallFromOutside("Alice", {.cn = "Zoe Far", .e164 = "0301"}), 0);
    const std::optional<TapiCall> call = WaitForNewCall(alice_);
    if (call) {
      EXPECT_TRUE(WaitForCallState(*call, LINECALLSTATE_ACCEPTED));
    }
    return call;
  }
  AsyncRequest Redirect(const TapiCall& call, const std::u16string& to) {
    auto* redirect = TAPIHOST_EXPORT(host().Module(), TSPI_lineRedirect);
    if (redirect == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
    return host().Async("TSPI_lineRedirect",
                        [&](DRV_REQUESTID id) { return redirect(id, call.hdCall, to.c_str(), 0); });
  }
  AsyncRequest BlindTransfer(const TapiCall& call, const std::u16string& to) {
    auto* transfer = TAPIHOST_EXPORT(host().Module(), TSPI_lineBlindTransfer);
    if (transfer == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
    return host().Async("TSPI_lineBlindTransfer",
                        [&](DRV_REQUESTID id) { return transfer(id, call.hdCall, to.c_str(), 0); });
  }
  AsyncRequest CompleteTransfer(const TapiCall& call, const TapiCall& consultation) {
    auto* complete = TAPIHOST_EXPORT(host().Module(), TSPI_lineCompleteTransfer);
    if (complete == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
    return host().Async("TSPI_lineCompleteTransfer", [&](DRV_REQUESTID id) {
      return complete(id, call.hdCall, consultation.hdCall, nullptr, nullptr, LINETRANSFERMODE_TRANSFER);
    });
  }
  // The PBX's handle of the call's leg: the call handle in the provider's PBX requests.
  std::string LegHandleOf(const std::string& cn, const std::function<bool(const testpbx::Leg&)>& match) {
    const auto leg = WaitForLegOf(cn, match);
    return leg ? std::to_string(leg->handle) : std::string("(none)");
  }

  DWORD alice_ = tapihost::kNoDevice;
};

// lineBlindTransfer sends Alice's leg on with UserRedirect (the number as dialled) and completes
// with 0 once the PBX reports the leg gone, after the call went IDLE; Bob then rings Carol.
TEST_F(Transfer, BlindTransferRedirectsTheLegAndCompletesWhenItIsGone) {
  OpenAlice();
  const TapiCall call = AnsweredCall(u"202", "Bob");
  const std::string aliceLeg = LegHandleOf("Alice", nullptr);

  const AsyncRequest transfer = BlindTransfer(call, u"203");
  ASSERT_TRUE(transfer.accepted()) << transfer.returned;
  EXPECT_EQ(ResultOf(transfer), std::optional<LONG>(0));
  ASSERT_EQ(RequestsOf("UserRedirect").size(), 1u);
  EXPECT_EQ(ElementText(RequestBody("UserRedirect"), "call"), aliceLeg);
  EXPECT_EQ(ElementText(RequestBody("UserRedirect"), "e164"), std::optional<std::string>("203"));
  const uint64_t idle = SeqOf(tapihost::IsCallState(call.htCall, LINECALLSTATE_IDLE));
  ASSERT_NE(idle, 0u);
  EXPECT_LT(idle, SeqOf(tapihost::IsCompletion(transfer.id)));
  EXPECT_EQ(CallStates(call).back(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_TRUE(WaitForLegOf("Carol", [](const testpbx::Leg& l) { return l.peer.e164 == "202"; }).has_value());
}

// A consultation transfer as TAPI drives it here: the first call held (lineHold), a second call
// placed and answered (lineMakeCall), then lineCompleteTransfer. The PBX receives
// UserTransfer(b, a) with the consultation call's leg first; the request completes with 0 once
// both of Alice's legs are gone, and Bob and Carol are then joined.
TEST_F(Transfer, ConsultationTransferJoinsTheHeldCallAndTheConsultationCall) {
  OpenAlice();
  const TapiCall first = AnsweredCall(u"202", "Bob");
  const std::string firstLeg = LegHandleOf("Alice", [](const testpbx::Leg& l) { return l.peer.e164 == "202"; });
  const AsyncRequest hold = host().Hold(first.hdCall);
  ASSERT_TRUE(hold.accepted()) << hold.returned;
  ASSERT_EQ(ResultOf(hold), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(first, LINECALLSTATE_ONHOLD));
  const TapiCall consultation = AnsweredCall(u"203", "Carol");
  const std::string consultationLeg =
      LegHandleOf("Alice", [](const testpbx::Leg& l) { return l.peer.e164 == "203"; });

  const AsyncRequest transfer = CompleteTransfer(first, consultation);
  ASSERT_TRUE(transfer.accepted()) << transfer.returned;
  EXPECT_EQ(ResultOf(transfer), std::optional<LONG>(0));
  ASSERT_EQ(RequestsOf("UserTransfer").size(), 1u);
  const std::string body = RequestBody("UserTransfer");
  EXPECT_EQ(ElementText(body, "a"), consultationLeg);
  EXPECT_EQ(ElementText(body, "b"), firstLeg);
  // Both legs went IDLE before the request completed.
  for (const TapiCall* call : {&first, &consultation}) {
    const uint64_t idle = SeqOf(tapihost::IsCallState(call->htCall, LINECALLSTATE_IDLE));
    ASSERT_NE(idle, 0u);
    EXPECT_LT(idle, SeqOf(tapihost::IsCompletion(transfer.id)));
  }
  EXPECT_TRUE(WaitForLegOf("Bob", [](const testpbx::Leg& l) { return l.peer.e164 == "203"; }).has_value());
  EXPECT_TRUE(pbx().LegsOf("Alice").empty());
}

// lineRedirect of an offered call sends it on with UserRedirect and completes with 0; the call
// goes IDLE and Carol's phone rings with the outside caller.
TEST_F(Transfer, RedirectOfAnOfferedCallSendsItOn) {
  OpenAlice();
  const std::optional<TapiCall> call = RingingCall();
  ASSERT_TRUE(call.has_value());
  const std::string aliceLeg = LegHandleOf("Alice", nullptr);

  const AsyncRequest redirect = Redirect(*call, u"203");
  ASSERT_TRUE(redirect.accepted()) << redirect.returned;
  EXPECT_EQ(ResultOf(redirect), std::optional<LONG>(0));
  ASSERT_EQ(RequestsOf("UserRedirect").size(), 1u);
  EXPECT_EQ(ElementText(RequestBody("UserRedirect"), "call"), aliceLeg);
  EXPECT_EQ(ElementText(RequestBody("UserRedirect"), "e164"), std::optional<std::string>("203"));
  EXPECT_TRUE(WaitForCallState(*call, LINECALLSTATE_IDLE));
  EXPECT_THAT(CallStates(*call), ::testing::ElementsAre(LINECALLSTATE_OFFERING, LINECALLSTATE_ACCEPTED,
                                                        LINECALLSTATE_IDLE));
  EXPECT_TRUE(WaitForLegOf("Carol", [](const testpbx::Leg& l) { return l.peer.e164 == "0301"; }).has_value());
}

// A call Alice has answered can no longer be redirected: LINEERR_OPERATIONUNAVAIL, nothing sent
// to the PBX, and the call stays CONNECTED.
TEST_F(Transfer, RedirectOfAConnectedCallIsRefusedWithoutAPbxOperation) {
  OpenAlice();
  const std::optional<TapiCall> call = RingingCall();
  ASSERT_TRUE(call.has_value());
  ASSERT_EQ(ResultOf(Answer(*call)), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_CONNECTED));

  EXPECT_EQ(ResultOf(Redirect(*call, u"203")), std::optional<LONG>(LINEERR_OPERATIONUNAVAIL));
  EXPECT_EQ(pbx().RequestCount("UserRedirect"), 0u);
  EXPECT_EQ(CallStates(*call).back(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  EXPECT_TRUE(pbx().LegsOf("Carol").empty());
}

// linePickup by the number of Bob's line takes over the outside call ringing there: UserPickup
// for Alice's user naming Bob, a new call on Alice's line under the picked-up leg, CONNECTED;
// Bob's phone rings no more. The PBX reports the leg as incoming or as outgoing, before or after
// its UserPickup answer: one call whichever way.
struct PickupCase {
  bool legOutgoing;
  bool legBeforeAnswer;
};

void PrintTo(const PickupCase& c, std::ostream* os) {
  *os << (c.legOutgoing ? "outgoing" : "incoming") << (c.legBeforeAnswer ? " before" : " after") << " the answer";
}

class Pickup : public Transfer, public ::testing::WithParamInterface<PickupCase> {
 protected:
  Pickup()
      : Transfer(acceptance::WithPbx([&](testpbx::Config& pbx) { pbx.pickedLegOutgoing = GetParam().legOutgoing; })) {}
};

TEST_P(Pickup, PickupTakesOverTheCallRingingAtAnotherLine) {
  OpenAlice();
  pbx().ReportLegBeforeAnswer("Alice", GetParam().legBeforeAnswer);
  ASSERT_NE(pbx().CallFromOutside("Bob", {.cn = "Zoe Far", .e164 = "0301"}), 0);
  ASSERT_TRUE(WaitForLegOf("Bob", [](const testpbx::Leg& l) { return l.signal == testpbx::Signal::Alerting; }));
  const uint64_t before = host().LastRecord();

  const tapihost::MakeCallResult made = host().Pickup(alice_, u"202");
  ASSERT_TRUE(made.request.accepted()) << made.request.returned;
  EXPECT_EQ(ResultOf(made.request), std::optional<LONG>(0));
  ASSERT_EQ(RequestsOf("UserPickup").size(), 1u);
  EXPECT_EQ(ElementText(RequestBody("UserPickup"), "cn"), std::optional<std::string>("Bob"));
  const TapiCall call{made.htCall, made.hdCall, alice_};
  EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
  const auto leg = WaitForLegOf(
      "Alice", [](const testpbx::Leg& l) { return l.signal == testpbx::Signal::Connected && l.peer.e164 == "0301"; });
  ASSERT_TRUE(leg.has_value());
  EXPECT_EQ(leg->incoming, !GetParam().legOutgoing);
  EXPECT_TRUE(pbx().LegsOf("Bob").empty());
  // The picked-up leg is the request's call: TAPI was told of no other.
  EXPECT_EQ(SeqOf([&](const Record& r) {
              return r.seq > before && r.kind == tapihost::RecordKind::LineEvent && r.message == LINE_NEWCALL &&
                     r.deviceId == alice_;
            }),
            0u);
}

INSTANTIATE_TEST_SUITE_P(LegReports, Pickup,
                         ::testing::Values(PickupCase{false, false}, PickupCase{true, false}, PickupCase{false, true},
                                           PickupCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.legOutgoing ? "Outgoing" : "Incoming") +
                                  (info.param.legBeforeAnswer ? "BeforeAnswer" : "AfterAnswer");
                         });

}  // namespace
