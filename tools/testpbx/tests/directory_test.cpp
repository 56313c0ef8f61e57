// FindUser paging and the Admin commands, through hand-written requests over curl.
#include <gtest/gtest.h>

#include <map>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;

class TestPbxDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    pbx_.AddSampleUsers();
    ASSERT_TRUE(pbx_.Start());
  }

  CurlResult Send(const std::string& operation, const std::string& body) {
    CurlResult result = Post(pbx_, operation, body);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 200) << result.body;
    EXPECT_TRUE(XmllintAccepts(result.body)) << result.body;
    return result;
  }

  // The Admin answer text, which must itself be XML.
  std::string Admin(const std::string& command) {
    std::string answer = Text(Send("Admin", AdminBody(command)).body, "return");
    EXPECT_TRUE(XmllintAccepts(answer)) << answer;
    return answer;
  }
  // The same without the outside tools, for tests whose answers' form is checked above.
  std::string QuickAdmin(const std::string& command) {
    CurlResult result = PostInProcess(pbx_, "Admin", AdminBody(command));
    EXPECT_EQ(result.status, 200) << result.body;
    return Text(result.body, "return");
  }

  TestPbx pbx_;
};

TEST_F(TestPbxDirectory, FindUserPagesInNameOrder) {
  struct Case {
    std::string cn;
    int count;
    int next;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", 1, 0, {"_PARK_"}},  // the callers' first look
      {"_PARK_", 50, 0, {"_PARK_", "Alice", "Bob", "Carol", "Trunk"}},
      {"Bob", 50, 1, {"Carol", "Trunk"}},
      {"bob", 50, 1, {"Carol", "Trunk"}},  // names compare without case
      {"Trunk", 50, 1, {}},                // the empty page that ends the paging
      {"a", 2, 0, {"Alice", "Bob"}},
      {"Alice", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn + " count " + std::to_string(c.count) + " next " + std::to_string(c.next));
    CurlResult result = Send("FindUser", FindUserBody(c.cn, c.count, c.next));
    EXPECT_EQ(Texts(result.body, "cn"), c.expected);
    EXPECT_NE(result.body.find("q1:UserInfo[" + std::to_string(c.expected.size()) + "]"),
              std::string::npos);
  }
}

TEST_F(TestPbxDirectory, FindUserByNumberAndTheTrunkAndParkUsers) {
  std::string byNumber = Envelope(
      kDefaultMethodNamespace,
      "<m:FindUser><v501>v501</v501><cn xsi:nil=\"1\"/><h323 xsi:nil=\"1\"/><e164>202</e164>"
      "<count>50</count><next>0</next></m:FindUser>");
  EXPECT_EQ(Texts(Send("FindUser", byNumber).body, "cn"), std::vector<std::string>{"Bob"});

  CurlResult all = Send("FindUser", FindUserBody("", 50, 0));
  std::vector<std::string> types = Texts(all.body, "type");
  std::vector<std::string> states = Texts(all.body, "state");
  std::vector<std::string> numbers = Texts(all.body, "e164");
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[0], "waiting");  // _PARK_
  EXPECT_EQ(types[4], "trunk");
  EXPECT_EQ(states[4], "1");
  EXPECT_EQ(numbers[4], "0");
  for (const std::string& guid : Texts(all.body, "guid")) {
    EXPECT_EQ(guid.size(), 32u) << guid;
    EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos) << guid;
  }
}

// A search by number finds the users that have the number now: changed, replaced and removed
// users included, in name order, from the name given on.
TEST_F(TestPbxDirectory, FindUserByNumberFollowsChanges) {
  auto find = [this](const std::string& cn, const std::string& h323, const std::string& e164,
                     int next) {
    auto field = [](const char* name, const std::string& value) {
      return value.empty() ? "<" + std::string(name) + " xsi:nil=\"1\"/>"
                           : "<" + std::string(name) + ">" + value + "</" + name + ">";
    };
    std::string body = Envelope(kDefaultMethodNamespace,
                                "<m:FindUser><v501>v501</v501>" + field("cn", cn) +
                                    field("h323", h323) + field("e164", e164) + "<count>50</count><next>" +
                                    std::to_string(next) + "</next></m:FindUser>");
    CurlResult result = PostInProcess(pbx_, "FindUser", body);
    EXPECT_EQ(result.status, 200) << result.body;
    return Texts(result.body, "cn");
  };
  using Names = std::vector<std::string>;
  pbx_.ChangeUser("bob", [](User& user) { user.e164 = "299"; });
  pbx_.ChangeUser("carol", [](User& user) { user.e164 = "201"; });
  pbx_.ChangeUser("trunk", [](User& user) { user.cn = "Alice"; });  // takes Alice's place
  User dave;
  dave.cn = "Dave";
  dave.e164 = "299";
  dave.h323 = "Bob";
  pbx_.AddUser(dave);
  pbx_.RemoveUser("_PARK_");
  struct Case {
    std::string cn, h323, e164;
    int next;
    Names expected;
  };
  const Case cases[] = {
      {"", "", "202", 0, {}},
      {"", "", "299", 0, {"Bob", "Dave"}},
      {"bob", "", "299", 1, {"Dave"}},
      {"", "Bob", "299", 0, {"Bob", "Dave"}},
      {"", "Bob", "", 0, {"Bob", "Dave"}},
      {"", "", "201", 0, {"Carol"}},  // Alice's 201 went with her
      {"", "", "0", 0, {"Alice"}},    // the trunk, renamed
      {"", "Trunk", "", 0, {"Alice"}},
      {"", "_PARK_", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn + " h323 " + c.h323 + " e164 " + c.e164);
    EXPECT_EQ(find(c.cn, c.h323, c.e164, c.next), c.expected);
  }
}

// Texts with XML's special characters travel escaped and come back unchanged.
TEST_F(TestPbxDirectory, TextsAreEscaped) {
  User user;
  user.cn = "R&D <lab> \"'";
  user.dn = "a&b";
  pbx_.AddUser(user);
  CurlResult found = Send("FindUser", FindUserBody(user.cn, 1, 0));
  EXPECT_EQ(Texts(found.body, "cn"), std::vector<std::string>{user.cn});
  EXPECT_EQ(Text(found.body, "dn"), "a&b");
  std::string shown = Admin("<show><user cn=\"R&amp;D &lt;lab&gt; &quot;'\"/></show>");
  EXPECT_NE(shown.find("cn=\"R&amp;D &lt;lab&gt; &quot;&apos;\""), std::string::npos) << shown;
}

TEST_F(TestPbxDirectory, AdminTraceOffShowAndDiversions) {
  EXPECT_EQ(Admin("<trace-off/>"), "<ok/>");

  std::string guid = pbx_.GetUser("Alice")->guid;
  std::string shown = Admin("<show><user cn=\"Alice\"/></show>");
  EXPECT_NE(shown.find("guid=\"" + guid + "\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("e164=\"201\""), std::string::npos) << shown;

  const std::string cd = "<cd type=\"cfu\"><ep e164=\"202\" h323=\"\"/></cd>";
  EXPECT_EQ(Admin("<add-attrib><user cn=\"Alice\">" + cd + "</user></add-attrib>"), "<ok/>");
  EXPECT_NE(Admin("<show><user cn=\"Alice\"/></show>").find(cd), std::string::npos);
  EXPECT_EQ(Admin("<del-attrib><user cn=\"Alice\">" + cd + "</user></del-attrib>"), "<ok/>");
  EXPECT_EQ(Admin("<show><user cn=\"Alice\"/></show>").find("<cd"), std::string::npos);

  EXPECT_EQ(Admin("<show><user cn=\"Nobody\"/></show>"), "<show/>");
  EXPECT_NE(Admin("<reboot/>").find("<error"), std::string::npos);
  EXPECT_NE(Admin("<show><user").find("<error"), std::string::npos);
}

// The diversions the control API sets are those the Admin commands show and change, and back.
TEST_F(TestPbxDirectory, DiversionsAreSharedWithTheControlApi) {
  const std::string cfu = "<cd type=\"cfu\"><ep e164=\"123\"/></cd>";
  const std::string cfb = "<cd type=\"cfb\"><ep e164=\"202\" h323=\"\"/></cd>";
  // Spacing inside the elements does not matter: they are kept as the PBX writes them.
  pbx_.SetDiversions("alice", {"<cd type='cfu'> <ep e164='123' /> </cd>"});
  EXPECT_EQ(pbx_.Diversions("Alice"), std::vector<std::string>{cfu});
  EXPECT_NE(QuickAdmin("<show><user cn=\"Alice\"/></show>").find(cfu), std::string::npos);

  QuickAdmin("<add-attrib><user cn=\"Alice\">" + cfb + "</user></add-attrib>");
  EXPECT_EQ(pbx_.Diversions("ALICE"), (std::vector<std::string>{cfu, cfb}));
  QuickAdmin("<del-attrib><user cn=\"Alice\">" + cfu + "</user></del-attrib>");
  EXPECT_EQ(pbx_.Diversions("Alice"), std::vector<std::string>{cfb});
  EXPECT_TRUE(pbx_.Diversions("Bob").empty());
  EXPECT_TRUE(pbx_.Diversions("Nobody").empty());
}

// Every command is logged as received, the refused ones too; a user's own command is taken only
// for a user the PBX has.
TEST_F(TestPbxDirectory, AdminCommandsAreLoggedInOrder) {
  struct Case {
    std::string command;
    bool ok;
  };
  const Case cases[] = {
      {"<client cn=\"Alice\">mod cmd PHONEAPP0 register /e164 201</client>", true},
      {"<client cn=\"alice\"><login/></client>", true},
      {"<client cn=\"Nobody\">mod cmd PHONEAPP0 unregister</client>", false},
      {"<client>mod cmd PHONEAPP0 unregister</client>", false},
      {"<show><user cn=\"Bob\"/></show>", true},
      {"<reboot/>", false},
      {"not xml at all", false},
  };
  std::vector<std::string> sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string answer = QuickAdmin(c.command);
    EXPECT_EQ(answer.find("<error"), c.ok ? std::string::npos : 0u) << answer;
    sent.push_back(c.command);
  }
  EXPECT_EQ(pbx_.AdminCommands(), sent);
}

// A refused command is answered in the form the PBX is set to: an <error/> answer, or a SOAP
// fault. Only the commands named are refused, and only while the refusal is on.
TEST(TestPbxAdminRefusal, RefusesInTheConfiguredForm) {
  for (const Config::AdminRefusal form : {Config::AdminRefusal::InBand, Config::AdminRefusal::SoapFault}) {
    const bool fault = form == Config::AdminRefusal::SoapFault;
    SCOPED_TRACE(fault ? "SOAP fault" : "in-band");
    Config config;
    config.adminRefusal = form;
    TestPbx pbx(config);
    pbx.AddSampleUsers();
    ASSERT_TRUE(pbx.Start());
    const std::string add = R"(<add-attrib><user cn="Alice"><cd type="cfu"><ep e164="7"/></cd></user></add-attrib>)";
    pbx.RefuseAdmin("add-attrib", true);
    CurlResult refused = PostInProcess(pbx, "Admin", AdminBody(add));
    EXPECT_EQ(refused.status, fault ? 500 : 200);
    if (fault) {
      EXPECT_EQ(Text(refused.body, "faultstring"), "Admin refused: refused");
    } else {
      EXPECT_EQ(Text(refused.body, "return"), R"(<error reason="refused"/>)");
    }
    EXPECT_TRUE(pbx.Diversions("Alice").empty());
    // An unknown command is a refusal of the same form.
    EXPECT_EQ(PostInProcess(pbx, "Admin", AdminBody("<reboot/>")).status, fault ? 500 : 200);
    CurlResult shown = PostInProcess(pbx, "Admin", AdminBody(R"(<show><user cn="Alice"/></show>)"));
    EXPECT_EQ(shown.status, 200);
    pbx.RefuseAdmin("add-attrib", false);
    EXPECT_EQ(Text(PostInProcess(pbx, "Admin", AdminBody(add)).body, "return"), "<ok/>");
    EXPECT_EQ(pbx.Diversions("Alice").size(), 1u);
  }
}

// GUIDs of users added without one: the same seed and users give the same GUIDs in a PBX started
// again; another seed or a user added again gives others; the forms without a usable GUID.
TEST(TestPbxGuids, DerivedFromSeedAndUserInTheConfiguredForm) {
  auto guidsOf = [](Config config) {
    TestPbx pbx(config);
    pbx.AddSampleUsers();
    std::map<std::string, std::string> guids;
    for (const User& user : pbx.Users()) guids[user.cn] = user.guid;
    return guids;
  };
  const std::map<std::string, std::string> first = guidsOf({});
  ASSERT_EQ(first.size(), 5u);
  for (const auto& [cn, guid] : first) {
    EXPECT_EQ(guid.size(), 32u) << cn;
    EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos) << cn;
  }
  EXPECT_NE(first.at("Alice"), first.at("Bob"));
  EXPECT_EQ(guidsOf({}), first);
  Config other;
  other.guidSeed = "another PBX";
  EXPECT_NE(guidsOf(other).at("Alice"), first.at("Alice"));

  TestPbx pbx;
  const std::string alice = pbx.AddUser({.cn = "Alice"});
  EXPECT_EQ(alice, first.at("Alice"));
  EXPECT_NE(pbx.AddUser({.cn = "alice"}), alice);  // a new user of an old name
  EXPECT_EQ(pbx.AddUser({.guid = "0123", .cn = "Given"}), "0123");

  Config empty;
  empty.guidForm = Config::GuidForm::Empty;
  for (const auto& [cn, guid] : guidsOf(empty)) EXPECT_EQ(guid, "") << cn;
  Config shorter;
  shorter.guidForm = Config::GuidForm::Short;
  for (const auto& [cn, guid] : guidsOf(shorter)) EXPECT_EQ(guid, first.at(cn).substr(0, 31)) << cn;
}

}  // namespace
}  // namespace testpbx
