// Forwarding against the test PBX: the user's call diversions shown as the address's forwarding
// at a status update, and lineForward changing them through Admin commands.
#include <atomic>
#include <thread>

#include "line_forward_fixture.h"

namespace {

using forward_testing::Fwd;
using forward_testing::ForwardFixture;

constexpr char kTrunk[] = "0";

class ForwardingTest : public ForwardFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Connect({{.cn = "anna", .e164 = "201"}, {.cn = "bert", .e164 = "202"}}));
    anna_ = AddLine("anna");
    ASSERT_NE(anna_, nullptr);
  }
  void WithTrunk() { device_->SetTrunkPrefix(platform::Utf8ToWide(kTrunk)); }

  CTSPLine* anna_ = nullptr;
};

constexpr char kCfu123[] = R"(<cd type="cfu"><ep e164="123"/></cd>)";
constexpr char kCfbInternal[] = R"(<cd type="cfb"><ep e164="300"/><src type="dont"><ep e164="0"/></src></cd>)";
constexpr char kCfbExternal[] = R"(<cd type="cfb"><ep e164="301"/><src type="do"><ep e164="0"/></src></cd>)";
constexpr char kCfnrFrom555[] = R"(<cd type="cfnr"><ep e164="302"/><src type="do"><ep e164="555"/></src></cd>)";
constexpr char kCfuToAlias[] = R"(<cd type="cfu"><ep e164="" h323="voicemail"/></cd>)";
constexpr char kCfuAllBut555[] = R"(<cd type="cfu"><ep e164="303"/><src type="dont"><ep e164="555"/></src></cd>)";
constexpr char kCfuNoEp[] = R"(<cd type="cfu"><src type="do"><ep e164="0"/></src></cd>)";
constexpr char kUnknownType[] = R"(<cd type="cfx"><ep e164="304"/></cd>)";

TEST_F(ForwardingTest, AStatusUpdateShowsEveryDiversionTapiCanNameAndNothingElse) {
  WithTrunk();
  pbx_.SetDiversions("anna", {kCfu123, kCfbInternal, kCfuToAlias, kCfbExternal, kCfuAllBut555, kCfnrFrom555,
                              kCfuNoEp, kUnknownType});
  NewAdminCommands();
  StatusUpdate(anna_);
  const std::vector<Fwd> expected = {
      {LINEFORWARDMODE_UNCOND, u"", u"123"},
      {LINEFORWARDMODE_BUSYINTERNAL, u"", u"300"},
      {LINEFORWARDMODE_BUSYEXTERNAL, u"", u"301"},
      {LINEFORWARDMODE_NOANSWSPECIFIC, u"555", u"302"},
  };
  EXPECT_EQ(Forwards(anna_), expected);
  // One status update asks the PBX once.
  const std::vector<std::string> commands = NewAdminCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], R"(<show><user cn="anna"/></show>)");

  // Diversions gone at the PBX are gone from the address at the next update.
  pbx_.SetDiversions("anna", {});
  StatusUpdate(anna_);
  EXPECT_TRUE(Forwards(anna_).empty());
}

TEST_F(ForwardingTest, WithoutATrunkPrefixASourceNumberIsASpecificCaller) {
  pbx_.SetDiversions("anna", {kCfbExternal});
  StatusUpdate(anna_);
  EXPECT_EQ(Forwards(anna_), (std::vector<Fwd>{{LINEFORWARDMODE_BUSYSPECIFIC, u"0", u"301"}}));
}

TEST_F(ForwardingTest, AReplyForAnotherUserOfTheSameNameLeavesTheForwardingAsItWas) {
  pbx_.SetDiversions("anna", {kCfu123});
  StatusUpdate(anna_);
  ASSERT_EQ(Forwards(anna_).size(), 1u);
  // The PBX now has a different anna (another guid) with other diversions.
  pbx_.RemoveUser("anna");
  pbx_.AddUser({.cn = "anna", .e164 = "201"});
  pbx_.SetDiversions("anna", {kCfbInternal});
  StatusUpdate(anna_);
  EXPECT_EQ(Forwards(anna_), (std::vector<Fwd>{{LINEFORWARDMODE_UNCOND, u"", u"123"}}));
  EXPECT_TRUE(WaitForTrace(u"not retrieving diversion"));
}

// lineForward: what the PBX holds afterwards, and the request's result.
struct ForwardCase {
  const char* name;
  bool fTrunk;
  std::vector<std::string> before;
  std::vector<Fwd> request;
  LONG lResult;
  std::vector<std::string> after;
};

void PrintTo(const ForwardCase& c, std::ostream* out) { *out << c.name; }

class LineForwardTest : public ForwardingTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(LineForwardTest, ChangesTheUsersDiversions) {
  const ForwardCase& c = GetParam();
  if (c.fTrunk) WithTrunk();
  pbx_.SetDiversions("anna", c.before);
  StatusUpdate(anna_);
  EXPECT_EQ(Forward(anna_, c.request), c.lResult);
  EXPECT_EQ(pbx_.Diversions("anna"), c.after);
  EXPECT_TRUE(pbx_.Diversions("bert").empty());
}

const ForwardCase kForwardCases[] = {
    {"NoEntriesDeleteEveryUsableDiversionOnly", true, {kCfu123, kCfuToAlias, kCfbInternal, kCfuAllBut555}, {}, 0,
     {kCfuToAlias, kCfuAllBut555}},
    {"BusyReplacesTheOldBusyAndKeepsTheOthers", false, {kCfu123, R"(<cd type="cfb"><ep e164="300"/></cd>)"},
     {{LINEFORWARDMODE_BUSY, u"", u"200"}}, 0, {kCfu123, R"(<cd type="cfb"><ep e164="200"/></cd>)"}},
    {"InternalAndExternalNameTheTrunk", true, {},
     {{LINEFORWARDMODE_UNCONDINTERNAL, u"", u"300"}, {LINEFORWARDMODE_NOANSWEXTERNAL, u"", u"301"}}, 0,
     {R"(<cd type="cfu"><ep e164="300"/><src type="dont"><ep e164="0"/></src></cd>)",
      R"(<cd type="cfnr"><ep e164="301"/><src type="do"><ep e164="0"/></src></cd>)"}},
    {"InternalWithoutTrunkIsLeftOutAndSaidSo", false, {kCfu123},
     {{LINEFORWARDMODE_UNCONDINTERNAL, u"", u"300"}, {LINEFORWARDMODE_BUSY, u"", u"200"}}, LINEERR_OPERATIONUNAVAIL,
     {kCfu123, R"(<cd type="cfb"><ep e164="200"/></cd>)"}},
    // Entries of one mode for different callers replace the old ones together, not each other.
    {"SpecificCallersOfOneModeAllStay", false, {kCfnrFrom555},
     {{LINEFORWARDMODE_UNCONDSPECIFIC, u"701", u"400"}, {LINEFORWARDMODE_UNCONDSPECIFIC, u"702", u"401"}}, 0,
     {kCfnrFrom555, R"(<cd type="cfu"><ep e164="400"/><src type="do"><ep e164="701"/></src></cd>)",
      R"(<cd type="cfu"><ep e164="401"/><src type="do"><ep e164="702"/></src></cd>)"}},
    {"ASpecificForwardIsOneTapiCanTakeBackAgain", false,
     {R"(<cd type="cfu"><ep e164="400"/><src type="do"><ep e164="701"/></src></cd>)"}, {}, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineForwardTest, ::testing::ValuesIn(kForwardCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForwardingTest, TheNextStatusUpdateShowsWhatLineForwardSet) {
  pbx_.SetDiversions("anna", {kCfu123, R"(<cd type="cfb"><ep e164="300"/></cd>)"});
  StatusUpdate(anna_);
  ASSERT_EQ(Forward(anna_, {{LINEFORWARDMODE_BUSY, u"", u"200"}}), 0);
  // A second lineForward of the same mode finds the first one's diversion, not the cached reply.
  ASSERT_EQ(Forward(anna_, {{LINEFORWARDMODE_BUSY, u"", u"210"}}), 0);
  StatusUpdate(anna_);
  EXPECT_EQ(Forwards(anna_),
            (std::vector<Fwd>{{LINEFORWARDMODE_UNCOND, u"", u"123"}, {LINEFORWARDMODE_BUSY, u"", u"210"}}));
}

// Status updates keep filling the line's reply cache while lineForward runs: each lineForward
// still replaces exactly the diversion the one before it added.
TEST_F(ForwardingTest, ConcurrentStatusUpdatesDoNotLetLineForwardWorkFromAnOldReply) {
  pbx_.SetDiversions("anna", {kCfu123});
  StatusUpdate(anna_);
  std::atomic<bool> stop{false};
  std::thread updates([&] {
    while (!stop) StatusUpdate(anna_);
  });
  for (const char16_t* destination : {u"201", u"202", u"203", u"204", u"205"})
    EXPECT_EQ(Forward(anna_, {{LINEFORWARDMODE_BUSY, u"", destination}}), 0);
  stop = true;
  updates.join();
  EXPECT_EQ(pbx_.Diversions("anna"), (std::vector<std::string>{kCfu123, R"(<cd type="cfb"><ep e164="205"/></cd>)"}));
  StatusUpdate(anna_);
  EXPECT_EQ(Forwards(anna_),
            (std::vector<Fwd>{{LINEFORWARDMODE_UNCOND, u"", u"123"}, {LINEFORWARDMODE_BUSY, u"", u"205"}}));
}

TEST_F(ForwardingTest, ForwardFailsWhenThePbxRefusesItsAdminCommands) {
  pbx_.SetDiversions("anna", {kCfu123});
  StatusUpdate(anna_);
  struct Case {
    const char* name;
    int times;  // how many Admin commands fail, from the first one of the request
  };
  for (const Case& c : {Case{"show", 1}, Case{"every command", -1}}) {
    SCOPED_TRACE(c.name);
    pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "Admin", .times = c.times});
    EXPECT_EQ(Forward(anna_, {{LINEFORWARDMODE_UNCOND, u"", u"500"}}), LINEERR_OPERATIONFAILED);
    pbx_.ClearFaults();
    // Nothing was deleted that should not have been, nothing added twice.
    EXPECT_EQ(pbx_.Diversions("anna"), std::vector<std::string>{kCfu123});
  }
}

// A PBX may refuse in-band, with an <error/> answer: the command failed all the same.
TEST_F(ForwardingTest, ForwardFailsWhenThePbxRefusesItsAdminCommandsInBand) {
  pbx_.SetDiversions("anna", {kCfu123});
  StatusUpdate(anna_);
  const std::vector<Fwd> shown = {{LINEFORWARDMODE_UNCOND, u"", u"123"}};
  ASSERT_EQ(Forwards(anna_), shown);
  struct Case {
    const char* refused;
    std::vector<Fwd> request;
  };
  const Case cases[] = {
      {"add-attrib", {{LINEFORWARDMODE_BUSY, u"", u"500"}}},
      {"del-attrib", {}},                                      // removing all
      {"del-attrib", {{LINEFORWARDMODE_UNCOND, u"", u"500"}}},  // replacing cfu
      {"show", {{LINEFORWARDMODE_BUSY, u"", u"500"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " with " + std::to_string(c.request.size()) + " entries");
    pbx_.RefuseAdmin(c.refused, true);
    EXPECT_EQ(Forward(anna_, c.request), LINEERR_OPERATIONFAILED);
    pbx_.RefuseAdmin(c.refused, false);
    EXPECT_EQ(pbx_.Diversions("anna"), std::vector<std::string>{kCfu123});
  }
  // A refused status read leaves the forwarding shown as it was.
  pbx_.SetDiversions("anna", {});
  pbx_.RefuseAdmin("show", true);
  StatusUpdate(anna_);
  EXPECT_EQ(Forwards(anna_), shown);
  EXPECT_TRUE(anna_->ShowUserCache().empty());
}

// A name is the user's whole name: a character above Latin-1 must not turn it into another
// user's name ("李" is U+674E, whose low byte is "N").
TEST_F(ForwardingTest, ALineWhoseNameIsNotLatin1ActsOnItsOwnUser) {
  pbx_.AddUser({.cn = "N", .e164 = "300"});
  pbx_.AddUser({.cn = "\xE6\x9D\x8E", .e164 = "301"});
  pbx_.SetDiversions("N", {kCfu123});
  CTSPLine* li = AddLine("\xE6\x9D\x8E");
  ASSERT_NE(li, nullptr);
  EXPECT_TRUE(Forwards(li).empty());
  ASSERT_EQ(Forward(li, {{LINEFORWARDMODE_BUSY, u"", u"200"}}), 0);
  EXPECT_EQ(pbx_.Diversions("\xE6\x9D\x8E"), std::vector<std::string>{R"(<cd type="cfb"><ep e164="200"/></cd>)"});
  EXPECT_EQ(pbx_.Diversions("N"), std::vector<std::string>{kCfu123});
}

// A name that is no text (an unpaired surrogate) cannot be sent as it stands: nothing is sent.
TEST_F(ForwardingTest, ALineWhoseNameCannotBeSentSendsNothing) {
  PBXUserInfo record = anna_->GetUserInfo();
  record.cn = u"ann\xD800";
  auto* pLine = new CTSPLine;
  pLine->Init(device_, 0x60, 5, reinterpret_cast<DWORD_PTR>(&record));
  lines_.push_back(pLine);
  NewAdminCommands();
  StatusUpdate(pLine);
  std::string reply;
  EXPECT_FALSE(pLine->SendUpdateCommand("mod cmd PHONEAPP0 unregister", reply));
  std::vector<BYTE> login(552, 0);
  login[0] = 1;
  EXPECT_EQ(DevSpecific(pLine, 0x01000000, login), LINEERR_OPERATIONFAILED);
  EXPECT_TRUE(NewAdminCommands().empty());
}

}  // namespace
