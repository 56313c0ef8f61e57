// Transfer and redirect through TAPI and the PBX: a blind transfer, the redirect of an offered
// call, and the refusal to redirect a call already answered. Each with what the PBX is asked,
// the TAPI completions and the call states. (linePickup needs a call handle TAPI hands out with the request, which the
// host does not offer for it; the provider's tests run pickup against the test PBX in-process.)
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::TapiCall;

class Transfer : public AcceptanceTest {
 protected:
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

}  // namespace
