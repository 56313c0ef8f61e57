// Media detection and the offer-call thread that gives waiting calls their TAPI handles.
#include "line_fixture.h"

namespace line_test {
namespace {

class OfferTest : public LineTest {
 protected:
  bool ThreadEnded() { return TraceContains("OfferCallThread") && TraceContains(") ending"); }
};

TEST_F(OfferTest, DetectionModesOutsideTheCapsAreRefused) {
  EXPECT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_DATAMODEM), LINEERR_INVALMEDIAMODE);
  EXPECT_EQ(line->GetDefaultMediaDetection(), 0u);
  EXPECT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  EXPECT_EQ(line->GetDefaultMediaDetection(), LINEMEDIAMODE_INTERACTIVEVOICE);
}

TEST_F(OfferTest, WaitingCallIsOfferedAtOnceWhenTapiTakesIt) {
  CTSPICallAppearance* pCall = WaitingCall();
  ASSERT_EQ(pCall->GetCallHandle(), nullptr);
  const int nAsked = EventRecorder::NewCallsAsked();
  ASSERT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  EXPECT_NE(pCall->GetCallHandle(), nullptr);
  EXPECT_EQ(EventRecorder::NewCallsAsked(), nAsked + 1);
  EXPECT_FALSE(TraceContains("OfferCallThread"));
}

TEST_F(OfferTest, CallOfAnotherMediaModeIsNotOffered) {
  CTSPICallAppearance* pCall = WaitingCall();
  line->GetLineDevCaps().dwMediaModes |= LINEMEDIAMODE_DATAMODEM;
  const int nAsked = EventRecorder::NewCallsAsked();
  ASSERT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_DATAMODEM), 0);
  EXPECT_EQ(pCall->GetCallHandle(), nullptr);
  EXPECT_EQ(EventRecorder::NewCallsAsked(), nAsked);
}

TEST_F(OfferTest, ThreadStopsAtTheFirstRoundTapiTakesTheCall) {
  CTSPICallAppearance* pCall = WaitingCall();
  const int nAsked = EventRecorder::NewCallsAsked();
  EventRecorder::RefuseNewCalls(3);  // the direct offer and two rounds of the thread
  ASSERT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  ASSERT_TRUE(WaitFor([&] { return ThreadEnded(); }));
  EXPECT_NE(pCall->GetCallHandle(), nullptr);
  EXPECT_EQ(EventRecorder::NewCallsAsked(), nAsked + 4);
}

TEST_F(OfferTest, ThreadGivesUpAfterTenRounds) {
  WaitingCall();
  const int nAsked = EventRecorder::NewCallsAsked();
  EventRecorder::RefuseNewCalls(1000);
  ASSERT_EQ(line->SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  ASSERT_TRUE(WaitFor([&] { return ThreadEnded(); }));
  EXPECT_EQ(EventRecorder::NewCallsAsked(), nAsked + 1 + CTSPILineConnection::OFFER_ROUNDS);
}

// The thread keeps its line alive: here the line is closed and its last reference given back
// while the thread is still retrying; the thread must not touch a freed line (the address
// sanitizer watches) and must still end.
TEST_F(OfferTest, ConcurrentReleaseOfTheLineWhileTheThreadRuns) {
  auto* pLine = new TestLine;
  pLine->Init(device, 0x11, 1, 0);
  CTSPIAddressInfo* pAddr = pLine->CreateAddress(u"202", u"Hall");
  ASSERT_NE(pAddr, nullptr);
  pLine->GetLineDevCaps().dwMediaModes |= LINEMEDIAMODE_INTERACTIVEVOICE;
  ASSERT_EQ(pLine->Open(reinterpret_cast<HTAPILINE>(0x5151), &EventRecorder::Proc, 0x00030000), 0);
  EventRecorder::RefuseNewCalls(1000);
  pAddr->CreateCallAppearance()->SetCallState(LINECALLSTATE_OFFERING, 0, LINEMEDIAMODE_INTERACTIVEVOICE);

  ASSERT_EQ(pLine->SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE), 0);
  ASSERT_EQ(pLine->Close(), 0);
  pLine->DecRef();
  EXPECT_TRUE(WaitFor([&] { return ThreadEnded(); }));
}

}  // namespace
}  // namespace line_test
