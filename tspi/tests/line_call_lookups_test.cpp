// The line's and the address's call lookups: the first call in the order of the addresses, then
// of each address's list, that matches; none when no call matches.
#include "line_fixture.h"

namespace line_test {
namespace {

class CallLookupsTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    second = line->CreateAddress(u"202", u"Side");
    ASSERT_NE(second, nullptr);
    // In list order: address 0 holds calls 0 and 1, address 1 holds calls 2 and 3.
    const struct {
      CTSPIAddressInfo* pAddr;
      DWORD dwState;
      DWORD dwCallID;
    } calls[] = {
        {address, LINECALLSTATE_ONHOLD, 0x11},
        {address, LINECALLSTATE_CONNECTED, 0x12},
        {second, LINECALLSTATE_CONNECTED, 0x21},
        {second, LINECALLSTATE_PROCEEDING, 0x22},
    };
    for (const auto& c : calls) {
      CTSPICallAppearance* pCall = c.pAddr->CreateCallAppearance();
      ASSERT_NE(pCall, nullptr);
      pCall->SetCallID(c.dwCallID);
      pCall->SetCallState(c.dwState);
      this->calls.push_back(pCall);
    }
  }

  // The index of a found call in `calls`, -1 for none.
  int IndexOf(const CTSPICallAppearance* pCall) const {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == pCall) return static_cast<int>(i);
    return -1;
  }

  CTSPIAddressInfo* second = nullptr;
  std::vector<CTSPICallAppearance*> calls;
};

TEST_F(CallLookupsTest, FirstMatchInAddressThenListOrder) {
  const struct {
    const char* what;
    DWORD dwStates;
    int line, firstAddress, secondAddress;
  } cases[] = {
      {"connected: the first address's", LINECALLSTATE_CONNECTED, 1, 1, 2},
      {"either state: the earlier in the list", LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD, 0, 0, 2},
      {"only on the second address", LINECALLSTATE_PROCEEDING, 3, -1, 3},
      {"no call in that state", LINECALLSTATE_OFFERING | LINECALLSTATE_IDLE, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IndexOf(line->FindCallByState(c.dwStates)), c.line);
    EXPECT_EQ(IndexOf(address->FindCallByState(c.dwStates)), c.firstAddress);
    EXPECT_EQ(IndexOf(second->FindCallByState(c.dwStates)), c.secondAddress);
    // The states of all calls, gathered in one walk, tell the same as the search.
    EXPECT_EQ((line->GetCallStates() & c.dwStates) != 0, c.line >= 0);
  }
  EXPECT_EQ(line->GetCallStates(),
            static_cast<DWORD>(LINECALLSTATE_ONHOLD | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING));
}

TEST_F(CallLookupsTest, ByCallIdAndTheAddressesCalls) {
  EXPECT_EQ(IndexOf(line->FindCallByCallID(0x22)), 3);
  EXPECT_EQ(IndexOf(address->FindCallByCallID(0x12)), 1);
  EXPECT_EQ(address->FindCallByCallID(0x21), nullptr);
  EXPECT_EQ(line->FindCallByCallID(0x99), nullptr);
  EXPECT_EQ(second->GetCalls(), (std::vector<CTSPICallAppearance*>{calls[2], calls[3]}));
}

}  // namespace
}  // namespace line_test
