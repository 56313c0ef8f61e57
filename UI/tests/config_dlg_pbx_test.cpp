// The configuration dialog's checks against the test PBX, played through the scripted view:
// which message each failure shows, how the user list is fetched, what Verify and OK report and
// store, and that no password reaches a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "dialog_fixture.h"
#include "platform/format.h"
#include "platform/text.h"
#include "resource.h"
#include "testpbx/test_pbx.h"

namespace {

using namespace uires;
using ui_testing::AnyTraceContains;

constexpr char kHttpUser[] = "zor-admin";
// Distinctive enough that a search of the trace for it cannot hit other text by chance.
constexpr char kHttpPassword[] = "Pw-in-no-trace-7";

// The default location decides how a successful check ends: with "lab" it shows
// IDS_CONFIG_OK_LOCATION, with an empty one IDS_CONFIG_OK.
testpbx::Config PbxConfig(std::string location = "lab") {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kHttpPassword;
  config.location = std::move(location);
  config.pollHold = std::chrono::milliseconds(100);
  return config;
}

class ConfigDlgPbxTest : public ui_testing::DialogTest {
 protected:
  // May be called repeatedly in one test; each call puts a new PBX in place of the last. A failed
  // ASSERT_TRUE leaves only this helper, and the test itself goes on.
  void StartPbx(testpbx::Config config = PbxConfig()) {
    pbx_ = std::make_unique<testpbx::TestPbx>(std::move(config));
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
  }

  // Host, port and account of the test PBX typed in, then the rest of the script.
  std::string Script(const std::string& rest) const {
    // Takes the port from the running PBX, so StartPbx must come first. The numbers after set and
    // click are control ids: 1009 is the host, 1012 the port, 1008 the account and 1007 the
    // password.
    return "set 1009 127.0.0.1; click 1023; set 1012 " + std::to_string(pbx_->Port()) + "; set 1008 " + kHttpUser +
           "; set 1007 " + kHttpPassword + "; " + rest;
  }

  std::unique_ptr<testpbx::TestPbx> pbx_;
};

struct MessageCase {
  const char* name;
  // Applied before the PBX is built, for what has to be fixed at its start. Like the next member
  // it may be empty, and the loop then skips it.
  std::function<void(testpbx::Config&)> configure;
  std::function<void(testpbx::TestPbx&)> before;  // after the start
  std::string script;  // after host, port and account
  // The message ids in the order shown; an unresolved host gives two, IDS_BAD_HOST and then
  // IDS_NO_HOST.
  std::vector<int> messages;
};

TEST_F(ConfigDlgPbxTest, EachFailedCheckShowsItsMessage) {
  // Each script closes the dialog with "click 2", which is why Run must give IDCANCEL throughout.
  // The last case is the counterpart to the two before it: with %c in the template the check
  // succeeds.
  const MessageCase cases[] = {
      {"empty host", nullptr, nullptr, "set 1009 ; click 1020; expect-msg 106 OK; click 2", {IDS_NO_HOST}},
      {"unresolved host", nullptr, nullptr,
       "set 1009 no-such-host.invalid; click 1020; expect-msg 107 OK; expect-msg 106 OK; click 2",
       {IDS_BAD_HOST, IDS_NO_HOST}},
      {"no user", nullptr, nullptr, "click 1020; expect-msg 119 OK; click 2", {IDS_NO_USER}},
      {"interface version 500", [](testpbx::Config& c) { c.wsdlVersion = 500; }, nullptr,
       "set 1019 Alice; click 1020; expect-msg 127 OK; click 2", {IDS_OUTDATED}},
      {"refused session", nullptr, [](testpbx::TestPbx& p) { p.RefuseSessions(true); },
       "set 1019 Alice; click 1020; expect-msg 118 OK; click 2", {IDS_BAD_USER}},
      {"PBX unreachable", nullptr, [](testpbx::TestPbx& p) { p.GoDown(); },
       "set 1019 Alice; click 1020; expect-msg 121 OK; click 2", {IDS_NO_ACCESS}},
      {"empty template", nullptr, nullptr, "set 1019 Alice; click 1027; set 1006 ; click 1020; expect-msg 122 OK; click 2",
       {IDS_NO_TEMPLATE}},
      {"template without modifier", nullptr, nullptr,
       "set 1019 Alice; click 1027; set 1006 abc; click 1020; expect-msg 123 OK; click 2", {IDS_FIXED_TEMPLATE}},
      {"template %c", nullptr, nullptr, "set 1019 Alice; click 1027; set 1006 %c; click 1020; expect-msg 126 OK; click 2",
       {IDS_CONFIG_OK_LOCATION}},
  };
  for (const MessageCase& c : cases) {
    testpbx::Config config = PbxConfig();
    if (c.configure) c.configure(config);
    StartPbx(config);
    if (c.before) c.before(*pbx_);
    EXPECT_EQ(Run(Script(c.script)), IDCANCEL) << c.name;
    EXPECT_FALSE(view_->Failed()) << c.name;
    EXPECT_EQ(MessageIds(), c.messages) << c.name;
    // Whatever message was shown, the dialog must be usable again: progress back at 0, both
    // buttons enabled and the wait cursor gone.
    EXPECT_EQ(view_->ProgressPos(), 0) << c.name;
    EXPECT_TRUE(view_->IsEnabled(IDOK) && view_->IsEnabled(IDC_VERIFY)) << c.name;
    EXPECT_FALSE(view_->WaitCursorOn()) << c.name;
  }
}

TEST_F(ConfigDlgPbxTest, AnOutdatedPbxIsToldTheVersionNeededAndItsSessionEnds) {
  testpbx::Config config = PbxConfig();
  // One below the 501 that the message asks for, so the test sits right at the limit.
  config.wsdlVersion = 500;
  config.firmwareVersion = "old firmware";
  StartPbx(config);
  Run(Script("set 1019 Alice; click 1020; expect-msg 127 OK; click 2"));
  ASSERT_EQ(view_->Messages().size(), 1u);
  EXPECT_EQ(view_->Messages()[0].text, u"The PBX firmware is outdated.  Please upgrade to WSDL Version 501 or greater.");
  EXPECT_EQ(CConfigDlg::LastFirmwareVersion(), u"old firmware");
  // The session is opened before the version is found too low, so it must be ended by one End
  // request and not be left on the PBX.
  EXPECT_EQ(pbx_->RequestCount("End"), 1u);
  EXPECT_EQ(pbx_->SessionCount(), 0u);
}

// Checks the full text, as the location changes both the message id and the middle line.
TEST_F(ConfigDlgPbxTest, VerifyShowsTheLocationWhenThePbxHasOne) {
  struct Case {
    const char* location;
    int message;
    const char16_t* text;
  };
  const Case cases[] = {
      {"lab", IDS_CONFIG_OK_LOCATION, u"The configuration is OK\n\nConnected to PBX 'testpbx-gk', location 'lab'\ntestpbx 1.0"},
      {"", IDS_CONFIG_OK, u"The configuration is OK\n\nConnected to PBX 'testpbx-gk'\ntestpbx 1.0"},
  };
  for (const Case& c : cases) {
    StartPbx(PbxConfig(c.location));
    Run(Script("set 1019 Alice; click 1020; expect-msg " + std::to_string(c.message) + " OK; click 2"));
    EXPECT_FALSE(view_->Failed()) << c.location;
    ASSERT_EQ(view_->Messages().size(), 1u);
    EXPECT_EQ(view_->Messages()[0].text, c.text);
  }
}

TEST_F(ConfigDlgPbxTest, A120UserListIsFetchedByAProbeAndPagesOf50) {
  StartPbx();
  for (const auto& user : pbx_->Users()) pbx_->RemoveUser(user.cn);
  // Three digits make the alphabetical order equal to the numeric one, so the page borders can be
  // foretold: user049, user099, user119.
  for (int i = 0; i < 120; ++i) pbx_->AddUser({.cn = platform::FormatA("user%03d", i)});
  // Leaves only the dialog's own requests in the log for the count below.
  pbx_->ClearLog();
  Run(Script("set 1019 user005; click 1020; expect-msg 126 OK; pick 1019 user119; click 2"));
  EXPECT_FALSE(view_->Failed());

  std::vector<std::string> finds;
  for (const auto& request : pbx_->RequestLog())
    if (request.operation == "FindUser") finds.push_back(request.body);
  // The pages bring 50, 50 and 20 users. The short third page does not end the loop, an empty
  // fourth one does; with the probe that makes five requests. The list ends up with 1 + 50 + 50 +
  // 20 = 121 entries.
  ASSERT_EQ(finds.size(), 5u) << "a probe, three pages with users and an empty one";
  // The probe asks for a single user, the pages for 50 each.
  EXPECT_NE(finds[0].find(">1<"), std::string::npos) << finds[0];
  for (size_t i = 1; i < finds.size(); ++i) EXPECT_NE(finds[i].find(">50<"), std::string::npos) << finds[i];
  EXPECT_NE(finds[1].find("user000"), std::string::npos) << "the first page continues at the probe's user";
  // The second page ends with user099, so the third request names that user as the point to go on
  // from.
  EXPECT_NE(finds[3].find("user099"), std::string::npos);
  // The probe's user comes again with the first page: the list keeps both.
  EXPECT_EQ(view_->ListItems(IDC_USER).size(), 121u);
  EXPECT_TRUE(std::is_sorted(view_->ListItems(IDC_USER).begin(), view_->ListItems(IDC_USER).end()));
  EXPECT_TRUE(AnyTraceContains(u"FindUser next loop, next=1 cn=user099"));
}

// With no users on the PBX the probe returns no name to continue from, so the one page that
// follows starts at "a". It is empty too, which makes two requests, and the check then fails on
// Alice with message 118.
TEST_F(ConfigDlgPbxTest, AnEmptyProbeStartsThePagesAtA) {
  StartPbx();
  for (const auto& user : pbx_->Users()) pbx_->RemoveUser(user.cn);
  pbx_->ClearLog();
  Run(Script("set 1019 Alice; click 1020; expect-msg 118 OK; click 2"));
  std::vector<std::string> finds;
  for (const auto& request : pbx_->RequestLog())
    if (request.operation == "FindUser") finds.push_back(request.body);
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_NE(finds[1].find(">a<"), std::string::npos) << finds[1];
}

TEST_F(ConfigDlgPbxTest, OkStoresWhatWasVerifiedAndOnlyGatewayAndUserAreTicked) {
  StartPbx();
  // Starts with port 80 and control mode 1028, both different from what is expected later, so the
  // final values must have come from the dialog.
  CUIDevice* pDevice = ValidDevice({u"", 80, u"", u"", u"", u"%c", 1028});
  // Two checks without a user fail, one with Alice succeeds, and then Bob is picked before OK. The
  // stored user must therefore be Bob and not the one checked first.
  EXPECT_EQ(Run(Script("click 1020; expect-msg 119 OK; click 1020; expect-msg 119 OK; drop 1019; "
                       "set 1019 Alice; click 1020; expect-msg 126 OK; drop 1019; pick 1019 Bob; click 1030; click 1"),
                pDevice),
            IDOK);
  EXPECT_FALSE(view_->Failed());
  const DeviceConfig& c = pDevice->Config();
  EXPECT_EQ(c.host, u"127.0.0.1");
  EXPECT_EQ(c.port, pbx_->Port());
  EXPECT_EQ(c.account, u"zor-admin");
  EXPECT_EQ(c.password, platform::Utf8ToWide(kHttpPassword));
  EXPECT_EQ(c.user, u"Bob");
  // The mode is stored as the id of the clicked control, here 1030.
  EXPECT_EQ(c.controlMode, 1030);
  std::vector<int> ticked;
  // EverTicked may name other controls as well, so only the status marks are kept.
  for (int id : view_->EverTicked())
    if (std::find(std::begin(kStatusIds), std::end(kStatusIds), id) != std::end(kStatusIds)) ticked.push_back(id);
  // Sorted because the test is about which marks were set, not in which order.
  std::sort(ticked.begin(), ticked.end());
  EXPECT_EQ(ticked, (std::vector<int>{IDC_ST_GATEWAY, IDC_ST_USER}));
  EXPECT_TRUE(view_->GetCheck(IDC_ST_USER)) << "the last verification's result stays shown";
  EXPECT_EQ(view_->MaxProgressPos(), 6) << "host (2), user list (3), session (1) out of 8";
  EXPECT_GE(view_->WaitCursorShown(), 3);
  EXPECT_TRUE(AnyTraceContains(u"populate: acc=zor-admin pw=<passwordhidden> ip=127.0.0.1"));
  // Looks through the whole debug output of the run, whereas the check above only finds the one
  // line with the hidden password.
  for (const std::u16string& entry : platform::DebugOutputEntries())
    EXPECT_EQ(entry.find(platform::Utf8ToWide(kHttpPassword)), std::u16string::npos) << platform::WideToUtf8(entry);
}

}  // namespace
