// PBXImpl over a scripted HTTP client: Setup, the session, the operation frame and its traces,
// the Echo and Poll recovery, the dispatch to the sink, the link pool and its reset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pbx_impl.h"
#include "pbx_trace.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "scripted_http.h"

namespace {

using platform::HttpExchange;
using pbxtest::Answer;
using pbxtest::CountTraces;
using pbxtest::HttpScript;
using pbxtest::Response;
using pbxtest::SeenRequest;
using namespace std::chrono_literals;

// Keeps what the sink was handed, in order.
struct RecordingSink : PBXUser {
  // One list shared by both callbacks, because users and calls alone could not show which kind
  // came first. The class has no lock, so each sink may serve only one operation at a time.
  std::vector<std::string> order;
  std::vector<PBXUserInfo> users;
  std::vector<PBXCallInfo> calls;
  void UserInfo(const PBXUserInfo& info) override {
    order.push_back("user");
    // The record is copied, so a test can read it after Poll or FindUser has returned.
    users.push_back(info);
  }
  void CallInfo(const PBXCallInfo& info) override {
    order.push_back("call");
    calls.push_back(info);
  }
};

// Holds answers back until the test opens it (bounded, so a broken test cannot hang).
class Gate {
 public:
  // Runs on the thread of the held operation. The thread counts itself in before it waits, which
  // is what WaitForWaiting sees, and then uses up one opening. After 20 s without an opening it
  // goes on and leaves open_ as it is, so the count never drops below zero.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return open_ > 0; });
    if (open_ > 0) --open_;
    --waiting_;
  }
  // Openings add up and stay until used: Open(2) lets two threads through, and an opening made
  // before a thread arrives is not lost.
  void Open(int count = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ += count;
    changed_.notify_all();
  }
  // Counts the threads that are inside Pass right now, not all that ever came. Its limit of 10 s
  // is shorter than the 20 s in Pass, so a missing thread is noticed while the others are still
  // held.
  bool WaitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int open_ = 0;
};

// Looks every 10 ms, up to 1000 times, so it gives up after about 10 s. Tests use it to learn that
// another thread has reached a certain step.
bool WaitForTrace(std::u16string_view part, size_t count = 1) {
  for (int i = 0; i < 1000; ++i) {
    if (CountTraces(part) >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

HttpExchange Ok(const std::string& operation, const std::string& content) {
  return Answer(200, Response(operation, content));
}

// What a well PBX answers to each operation.
HttpExchange Normal(const SeenRequest& r) {
  // The session number 42 must be the same in the Echo answer below, since Echo compares the two.
  // The key 7 comes back in later requests.
  if (r.operation == "Initialize") return Ok("Initialize", "<return>42</return><key>7</key>");
  if (r.operation == "Echo") return Ok("Echo", "<return>42</return>");
  // Escaped, so that the caller of Admin receives the text <ok/> and not an XML element.
  if (r.operation == "Admin") return Ok("Admin", "<return>&lt;ok/&gt;</return>");
  if (r.operation == "Poll") return Ok("Poll", "<return/>");
  if (r.operation == "FindUser") return Ok("FindUser", "<return/>");
  if (r.operation == "Version")
    return Ok("Version", "<WSDLVersion>650</WSDLVersion><GatekeeperID>gk</GatekeeperID><Location>lab</Location>");
  // Operations without a case of their own, such as UserHold and UserConnect, read this 1 as true.
  return Ok(r.operation, "<return>1</return>");
}

// Each test gets its own script and PBXImpl, but the trace function and the test clock belong to
// the whole process and have to be put back for every test.
class PbxImplTest : public ::testing::Test {
 protected:
  // Installing again with the full mask undoes what an earlier test changed. Setup sends no
  // request, so the script's request list is still empty when the test body begins.
  void SetUp() override {
    pbxtrace::Install(&pbxtest::CaptureTrace, 0xFFFFFFFF);
    pbxtest::ClearTraces();
    script_.Answer(Normal);
    pbx_.Setup(u"httpuser", u"httppw", u"127.0.0.1", 8080, u"ZOR test");
  }
  // A tick count set by one test would otherwise still hold in the next one.
  void TearDown() override { platform::ResetTickCountForTests(); }

  // Leaves session 42 open and forgets the Initialize request, so Operations() lists only what the
  // test itself causes. A failed ASSERT ends just this helper, and the test body would still run.
  void OpenSession() {
    ASSERT_TRUE(pbx_.Initialize(u"alice"));
    script_.ClearRequests();
  }

  std::vector<std::string> Operations() const { return script_.Operations(); }

  // Has to stand before pbx_: members are destroyed in reverse order, and the client factory of
  // pbx_ reaches into the script.
  HttpScript script_;
  PBXImpl pbx_{[this] { return script_.NewClient(); }};
};

// ---- Setup ---------------------------------------------------------------------------------

TEST_F(PbxImplTest, SetupBuildsTheUrlWithThePortOnce) {
  struct UrlCase {
    std::u16string host;
    UINT port;
    std::u16string url;
  };
  // A port within the host text wins over the port argument, as 81 does over 80, and is not added
  // twice. A bare IPv6 address gets brackets, since its own colons could not be told from the one
  // before the port.
  const UrlCase cases[] = {
      {u"pbx.example", 80, u"http://pbx.example:80/PBX0/user.soap"},
      {u"pbx.example:8080", 8080, u"http://pbx.example:8080/PBX0/user.soap"},
      {u"10.0.0.1:81", 80, u"http://10.0.0.1:81/PBX0/user.soap"},
      {u"[::1]:8080", 8080, u"http://[::1]:8080/PBX0/user.soap"},
      {u"::1", 8080, u"http://[::1]:8080/PBX0/user.soap"},
  };
  for (const UrlCase& c : cases) {
    EXPECT_TRUE(pbx_.Setup(u"u", u"p", c.host, c.port, u"a"));
    EXPECT_EQ(pbx_.Url(), c.url);
  }
  // 300 characters of host do not fit, so the URL is cut to exactly kUrlMax.
  pbx_.Setup(u"u", u"p", std::u16string(300, u'h'), 80, u"a");
  EXPECT_EQ(pbx_.Url().size(), PBXImpl::kUrlMax);
}

TEST_F(PbxImplTest, LinksUseTheUrlOfTheLastSetup) {
  // Replaces the address that SetUp gave. No link has been used yet, so the first one has to take
  // the new URL.
  pbx_.Setup(u"u", u"p", u"pbx.example:8080", 8080, u"a");
  pbx_.UserHold(1);
  ASSERT_EQ(script_.Requests().size(), 1u);
  EXPECT_EQ(script_.Requests()[0].url, "http://pbx.example:8080/PBX0/user.soap");
}

TEST_F(PbxImplTest, CredentialsThatDoNotFitAreReportedAndSentEmpty) {
  struct CredentialCase {
    size_t userLength;
    size_t passwordLength;
    bool accepted;
  };
  // The limit is 47 characters for each text. At 48 Setup returns false, but the object still
  // works: the text that is too long goes out empty while the other one is sent unchanged.
  for (const CredentialCase c : {CredentialCase{47, 47, true}, CredentialCase{48, 5, false},
                                 CredentialCase{5, 48, false}}) {
    SCOPED_TRACE(testing::Message() << c.userLength << "/" << c.passwordLength);
    // A script and an object for each case, so request 0 below belongs to this case and no link
    // carries older credentials.
    HttpScript script;
    script.Answer(Normal);
    PBXImpl pbx([&] { return script.NewClient(); });
    const std::u16string user(c.userLength, u'u');
    const std::u16string password(c.passwordLength, u'p');
    EXPECT_EQ(pbx.Setup(user, password, u"pbx", 80, u"a"), c.accepted);
    pbx.UserHold(1);
    const SeenRequest sent = script.Requests().at(0);
    EXPECT_EQ(sent.user, c.userLength <= 47 ? std::string(c.userLength, 'u') : "");
    EXPECT_EQ(sent.password, c.passwordLength <= 47 ? std::string(c.passwordLength, 'p') : "");
  }
}

TEST_F(PbxImplTest, CredentialAnswersRefuseABufferTooSmall) {
  WCHAR buffer[32] = {};
  // Sizes are in bytes: 8 characters and the terminator make 9 * 2 = 18, so 16 is one character
  // short. A refusal leaves the size as the caller set it.
  DWORD size = 2 * 8;  // "httpuser" needs 18 bytes with its terminator
  EXPECT_FALSE(pbx_.GetUsername(buffer, &size));
  EXPECT_EQ(size, 16u);
  size = 18;
  ASSERT_TRUE(pbx_.GetUsername(buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"httpuser");
  size = sizeof(buffer);
  ASSERT_TRUE(pbx_.GetDomain(buffer, &size));
  // The domain is an empty text, so the 2 bytes are its terminator alone.
  EXPECT_EQ(size, 2u);
}

// ---- session -------------------------------------------------------------------------------

TEST_F(PbxImplTest, SessionLifecycle) {
  EXPECT_TRUE(pbx_.End()) << "no session: nothing to end";
  EXPECT_TRUE(Operations().empty());
  EXPECT_FALSE(pbx_.Echo()) << "no session: nothing kept alive";

  ASSERT_TRUE(pbx_.Initialize(u"alice"));
  EXPECT_EQ(pbx_.Session(), 42);
  // The last text given to Setup goes out as the application name with Initialize.
  const std::string init = script_.Requests().back().body;
  EXPECT_NE(init.find("<appl>ZOR test</appl>"), std::string::npos);
  EXPECT_TRUE(pbx_.Echo());
  EXPECT_NE(script_.Requests().back().body.find("<key>7</key>"), std::string::npos);

  // A failed Initialize leaves no session, so End sends nothing.
  script_.Answer([](const SeenRequest&) { return Answer(500, pbxtest::FaultBody("no")); });
  // The object still holds session 42 here. A failed Initialize gives up that older session too,
  // instead of falling back to it.
  EXPECT_FALSE(pbx_.Initialize(u"alice"));
  EXPECT_EQ(pbx_.Session(), 0);
  // Taken after the failed Initialize, so the comparison below is about End alone.
  const size_t sent = script_.Requests().size();
  EXPECT_TRUE(pbx_.End());
  EXPECT_EQ(script_.Requests().size(), sent);
}

TEST_F(PbxImplTest, EndKeepsTheSessionWhenThePbxRefuses) {
  ASSERT_TRUE(pbx_.Initialize(u"alice"));
  script_.Answer([](const SeenRequest&) { return Answer(500, pbxtest::FaultBody("busy")); });
  // The number stays when End is refused, which lets the caller try again. The second End below
  // succeeds with the same session and only then clears it.
  EXPECT_FALSE(pbx_.End());
  EXPECT_EQ(pbx_.Session(), 42);
  script_.Answer(Normal);
  EXPECT_TRUE(pbx_.End());
  EXPECT_EQ(pbx_.Session(), 0);
}

TEST_F(PbxImplTest, EchoIsTrueOnlyForTheSessionsOwnNumber) {
  ASSERT_TRUE(pbx_.Initialize(u"alice"));
  // A well-formed answer with status 200. Echo is false only because 41 is not the 42 that
  // Initialize returned.
  script_.Answer([](const SeenRequest&) { return Ok("Echo", "<return>41</return>"); });
  EXPECT_FALSE(pbx_.Echo());
}

TEST_F(PbxImplTest, VersionKeepsTextsThePbxLeavesOut) {
  EXPECT_EQ(pbx_.Version(), 650);
  // This answer has no GatekeeperID and no Location, so the texts from the first call have to
  // stay. The 404 further down changes nothing but the returned number, which becomes 0.
  script_.Answer([](const SeenRequest&) { return Ok("Version", "<WSDLVersion>651</WSDLVersion>"); });
  EXPECT_EQ(pbx_.Version(), 651);
  EXPECT_EQ(pbx_.Location(), u"lab");
  EXPECT_EQ(pbx_.GatekeeperID(), u"gk");
  script_.Answer([](const SeenRequest&) { return Answer(404, ""); });
  EXPECT_EQ(pbx_.Version(), 0);
  EXPECT_EQ(pbx_.Location(), u"lab");
}

TEST_F(PbxImplTest, OperationsReturnThePbxsResults) {
  script_.Answer([](const SeenRequest& r) {
    // The operation itself succeeds and the result inside the answer is false. Callers see the
    // same false as for a failed request.
    if (r.operation == "UserRedirect") return Ok("UserRedirect", "<return>false</return>");
    if (r.operation == "UserCall") return Ok("UserCall", "<return>77</return>");
    return Normal(r);
  });
  EXPECT_FALSE(pbx_.UserRedirect(1, u"bob", nullptr, nullptr)) << "the PBX said no";
  EXPECT_EQ(pbx_.UserCall(5, u"bob", nullptr, nullptr), 77);
  // A marker text: it shows that Admin writes to the caller's string on success and does not even
  // clear it on failure.
  std::u16string response = u"untouched";
  EXPECT_TRUE(pbx_.Admin(u"<show/>", response));
  EXPECT_EQ(response, u"<ok/>");
  script_.Answer([](const SeenRequest&) { return Answer(500, pbxtest::FaultBody("no")); });
  response = u"untouched";
  EXPECT_FALSE(pbx_.Admin(u"<show/>", response));
  EXPECT_EQ(response, u"untouched");
  // A failed UserCall returns 0, so 0 can't be taken as the number of a call.
  EXPECT_EQ(pbx_.UserCall(5, u"bob", nullptr, nullptr), 0);
}

// ---- traces --------------------------------------------------------------------------------

TEST_F(PbxImplTest, FrameTracesCallOutcomeAndResponse) {
  pbx_.UserHold(3);
  EXPECT_EQ(CountTraces(u"SOAP::0:UserHold(call=0x3): calling..."), 1u);
  EXPECT_EQ(CountTraces(u"SOAP::0:UserHold: OK(ret=0x0)"), 1u);
  script_.Answer([](const SeenRequest&) { return Answer(500, pbxtest::FaultBody("no such call")); });
  pbx_.UserHold(3);
  // The second value is the HTTP status of the answer.
  EXPECT_EQ(CountTraces(u"SOAP::0:UserHold: FAILED(11, http500)"), 1u);
  EXPECT_EQ(CountTraces(u"no such call"), 2u) << "once in the response trace, once in the dump";
}

TEST_F(PbxImplTest, AFailedOperationsAnswerIsTracedCutLikeADump) {
  // Over a megabyte with status 200 that is not a SOAP answer, so the operation fails after a
  // complete transfer.
  const std::string garbled = "<html>" + std::string(1u << 20, 'x') + "</html>";
  script_.Answer([&garbled](const SeenRequest&) { return Answer(200, garbled); });
  EXPECT_FALSE(pbx_.UserHold(3));
  size_t responses = 0;
  for (const pbxtest::TraceLine& line : pbxtest::Traces()) {
    if (line.text.find(u":response(<html>") == std::u16string::npos) continue;
    ++responses;
    // The 32 characters leave room for the text that the trace line puts around the cut body.
    EXPECT_LE(line.text.size(), pbxtrace::kShownBodyLimit + 32u);
  }
  // Without this count the loop would also pass if no response line had been traced.
  EXPECT_EQ(responses, 1u);
}

TEST_F(PbxImplTest, PasswordsNeverReachATraceOrADump) {
  script_.Answer([](const SeenRequest& r) {
    // Each password in this test contains the word "secret", so one search at the end covers
    // commands, answers and failures. This one arrives escaped inside a successful answer.
    return Ok("Admin", "<return>&lt;user pwd=&quot;answered-secret&quot;/&gt;</return>");
  });
  std::u16string response;
  ASSERT_TRUE(pbx_.Admin(u"<client cn=\"a\">mod cmd PHONEAPP0 register /gk-pwd sent-secret /session 1</client>",
                         response));
  EXPECT_EQ(response, u"<user pwd=\"answered-secret\"/>") << "the caller gets the answer as it is";
  // A raw body that is no SOAP answer: the failure path traces what it received, and has to hide
  // the value there as well.
  script_.Answer([](const SeenRequest&) { return Answer(500, "<user password=\"failed-secret\"/>"); });
  pbx_.Admin(u"<user pwd=\"again-secret\"/>", response);

  EXPECT_GE(CountTraces(u"SOAPDUMP::((("), 3u);
  EXPECT_GE(CountTraces(u"<passwordhidden>"), 5u);
  for (const pbxtest::TraceLine& line : pbxtest::Traces())
    EXPECT_EQ(line.text.find(u"secret"), std::u16string::npos) << platform::WideToUtf8(line.text);
}

TEST_F(PbxImplTest, ObjectMadeWithoutTraceFunctionTracesThroughTheProcessOutput) {
  // Passing no trace function leaves the installed one in place, so the lines of this object still
  // arrive in CaptureTrace. It also makes its own HTTP client and does not use the script.
  std::unique_ptr<PBX> quiet(PBX::createPBX(nullptr, 0));
  ASSERT_TRUE(quiet);
  quiet->Setup(u"u", u"p", u"127.0.0.1", 1, u"a");  // nothing listens there
  EXPECT_FALSE(quiet->UserHold(5));
  EXPECT_EQ(CountTraces(u"SOAP::0:UserHold(call=0x5): calling..."), 1u);
  // The status is 0 because no HTTP answer came.
  EXPECT_EQ(CountTraces(u"SOAP::0:UserHold: FAILED(6, http0)"), 1u);
}

TEST_F(PbxImplTest, DumpsFollowTheMaskBitAndAreCut) {
  // 5000 characters are well over the 2046 that a dump shows, so the answer has to be cut.
  script_.Answer([](const SeenRequest&) { return Ok("Admin", "<return>" + std::string(5000, 'x') + "</return>"); });
  std::u16string response;
  pbx_.Admin(u"<show/>", response);
  size_t dumps = 0;
  for (const pbxtest::TraceLine& line : pbxtest::Traces()) {
    if (!line.text.starts_with(u"SOAPDUMP::(((")) continue;
    ++dumps;
    EXPECT_EQ(line.level, pbxtrace::kDump);
    EXPECT_LE(line.text.size(), 2046u + 16u);
  }
  // One Admin gives two dumps.
  EXPECT_EQ(dumps, 2u);

  // Only the dump switch is taken out of the mask. The older lines must be cleared too, or the
  // first Admin would be counted again.
  pbxtrace::Install(&pbxtest::CaptureTrace, 0xFFFFFFFF & ~pbxtrace::kDumpSwitch);
  pbxtest::ClearTraces();
  pbx_.Admin(u"<show/>", response);
  EXPECT_EQ(CountTraces(u"SOAPDUMP::"), 0u);
  EXPECT_EQ(CountTraces(u"Admin: OK"), 1u);
}

// The process's level test is asked before a line is built: the levels it refuses never reach
// the trace function (dumps included), the others do, as under the mask alone.
TEST_F(PbxImplTest, LevelsTheProcessRefusesAreNotTraced) {
  // Static, because a lambda without captures can't reach an ordinary local variable.
  static std::atomic<DWORD> refused{0};
  const PBXTraceEnabledFunction enabled = [](DWORD level) { return (level & refused.load()) == 0; };
  std::u16string response;
  // The first round refuses operation lines and dumps and expects none of either. The second
  // refuses nothing and expects one outcome line and two dumps.
  for (const DWORD levels : {pbxtrace::kOperations | pbxtrace::kDump, DWORD{0}}) {
    SCOPED_TRACE(levels);
    refused = levels;
    // The level test given here applies to the whole process: the Admin below runs on pbx_, not on
    // this object, and is filtered all the same.
    std::unique_ptr<PBX> filtered(PBX::createPBX(&pbxtest::CaptureTrace, 0xFFFFFFFF, enabled));
    ASSERT_TRUE(filtered);
    pbxtest::ClearTraces();
    pbx_.Admin(u"<show/>", response);
    const size_t expected = levels == 0 ? 1u : 0u;
    EXPECT_EQ(CountTraces(u"Admin: OK"), expected);
    EXPECT_EQ(CountTraces(u"SOAPDUMP::((("), 2 * expected);
  }
  pbxtrace::Install(&pbxtest::CaptureTrace, 0xFFFFFFFF);
}

// ---- Echo and Poll recovery ----------------------------------------------------------------

TEST_F(PbxImplTest, GarbledEchoSendsTraceOffAndRetriesOnAnotherLink) {
  OpenSession();
  std::atomic<int> echoes{0};
  script_.Answer([&](const SeenRequest& r) {
    // The counter is read only for an Echo, so the Admin in between does not use up the garbled
    // answer. Only the first Echo gets it, and the retry succeeds.
    if (r.operation == "Echo" && echoes++ == 0) return Answer(200, "}garbage{");
    return Normal(r);
  });
  EXPECT_TRUE(pbx_.Echo());
  EXPECT_EQ(Operations(), (std::vector<std::string>{"Echo", "Admin", "Echo"}));
  const auto requests = script_.Requests();
  EXPECT_NE(requests[1].body.find("&lt;trace-off/&gt;"), std::string::npos);
  EXPECT_NE(requests[2].client, requests[0].client) << "the retry does not use the dropped link";

  // The dropped link gets a new connection when it is next handed out.
  pbx_.UserHold(1);
  // Two links are in use and take turns, so two operations are needed to be sure that the dropped
  // one is handed out. Two clients existed before, and its new connection makes three.
  pbx_.UserHold(1);
  EXPECT_EQ(script_.ClientsMade(), 3);
}

TEST_F(PbxImplTest, EchoRetriesOnlyForALostOrGarbledAnswer) {
  OpenSession();
  struct Case {
    const char* what;
    HttpExchange answer;
    std::vector<std::string> operations;
  };
  const Case cases[] = {
      {"refused credentials", Answer(401, ""), {"Echo"}},
      {"SOAP fault", Answer(500, pbxtest::FaultBody("x")), {"Echo"}},
      {"no connection", pbxtest::Broken(platform::HttpError::ConnectFailed, false), {"Echo"}},
      {"answer cut off", pbxtest::Broken(platform::HttpError::ResponseCutOff, true), {"Echo", "Admin", "Echo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_.ClearRequests();
    // Each Echo of a case gets the same answer, so the result is false with or without a retry and
    // only the list of operations tells them apart. A failed Echo keeps the session, otherwise the
    // next case would send nothing.
    script_.Answer([&](const SeenRequest& r) { return r.operation == "Echo" ? c.answer : Normal(r); });
    EXPECT_FALSE(pbx_.Echo());
    EXPECT_EQ(Operations(), c.operations);
  }
}

TEST_F(PbxImplTest, PollLostAnswerRetriesOnceWithTheLongTimeOut) {
  OpenSession();
  script_.Answer([](const SeenRequest& r) {
    // Each Poll times out, the retry as well. The list below ends with the second Poll, which
    // shows that there is no third.
    return r.operation == "Poll" ? pbxtest::Broken(platform::HttpError::Timeout, true) : Normal(r);
  });
  RecordingSink sink;
  EXPECT_EQ(pbx_.Poll(sink), 0);
  const auto requests = script_.Requests();
  ASSERT_EQ(Operations(), (std::vector<std::string>{"Poll", "Admin", "Poll"}));
  // Only the two Polls wait for the long time. The Admin between them uses the default, so a dead
  // connection can't hold up the recovery for as long as a Poll.
  EXPECT_EQ(requests[0].timeoutMs, PBXImpl::kPollTimeoutMs);
  EXPECT_EQ(requests[1].timeoutMs, pbxsoap::PBXProxy::kDefaultTimeoutMs);
  EXPECT_EQ(requests[2].timeoutMs, PBXImpl::kPollTimeoutMs);
  EXPECT_NE(requests[2].client, requests[0].client);

  // The link's time-out is back to normal after the poll.
  script_.Answer(Normal);
  pbx_.UserHold(1);
  EXPECT_EQ(script_.Requests().back().timeoutMs, pbxsoap::PBXProxy::kDefaultTimeoutMs);
}

TEST_F(PbxImplTest, PollSoapFaultIsNotRetried) {
  OpenSession();
  script_.Answer([](const SeenRequest&) { return Answer(500, pbxtest::FaultBody("session gone")); });
  RecordingSink sink;
  // An empty but successful Poll returns 0 as well, so the list of operations is what shows that
  // there was no second attempt.
  EXPECT_EQ(pbx_.Poll(sink), 0);
  EXPECT_EQ(Operations(), (std::vector<std::string>{"Poll"}));
}

// ---- dispatch ------------------------------------------------------------------------------

const char kPollAnswer[] =
    "<return>"
    "<user>"
    " <item><guid>g-a</guid><active>true</active><state>1</state><channel>2</channel><alert>3</alert>"
    "  <cn>alice</cn><dn>Alice</dn><type>ep</type><e164>201</e164><h323>alice</h323></item>"
    " <item><guid>g-b</guid><active>false</active><state>5</state><channel>4</channel><alert>1</alert>"
    "  <cn>bob</cn><e164>202</e164></item>"
    " <item><active>true</active><state>7</state><channel>0</channel><alert>0</alert><cn></cn><dn>x</dn></item>"
    "</user>"
    "<call>"
    " <item><user>5</user><call>77</call><reg>0</reg><active>true</active><state>389</state>"
    "  <No><item><type>peer</type><cn>first</cn></item><item><type>this</type><cn>me</cn></item>"
    "   <item><type>peer</type><cn>bob</cn><dn>Bob</dn><e164>202</e164><h323>bob</h323></item>"
    "   <item><type>leg2</type><e164>203</e164></item><item><cn>untyped</cn></item>"
    "   <item><type>odd</type><cn>odd</cn></item></No>"
    "  <msg>hello</msg><info><item><type>conf</type><vals>{0A1B-2C}</vals></item><item><vals>v</vals></item>"
    "  </info></item>"
    " <item><user>6</user><call>78</call><active>false</active><state>2</state></item>"
    "</call>"
    "<reg><item><active>true</active><user>5</user><reg>1</reg><hw>phone</hw></item></reg>"
    "</return>";

TEST_F(PbxImplTest, PollHandsCallsBeforeUsersAndMapsEveryField) {
  OpenSession();
  // The first call has state 389 = 256 + 128 + 5: the 5 becomes sigs, and the two higher bits give
  // dir 1 and calls 1. The second call has state 2, which gives sigs 2 and dir 0.
  script_.Answer([](const SeenRequest&) { return Ok("Poll", kPollAnswer); });
  RecordingSink sink;
  // The registration is counted in the result but never reaches the sink; it only appears in a
  // trace.
  EXPECT_EQ(pbx_.Poll(sink), 6) << "two calls, three users, one registration";
  // The answer lists its users first, yet the calls are handed on before them.
  EXPECT_EQ(sink.order, (std::vector<std::string>{"call", "call", "user", "user", "user"}));

  const PBXCallInfo& call = sink.calls[0];
  EXPECT_EQ(call.user, 5);
  EXPECT_EQ(call.call, 77);
  EXPECT_TRUE(call.active);
  EXPECT_EQ(call.sigs, 5);
  EXPECT_EQ(call.dir, 1);
  EXPECT_EQ(call.calls, 1);
  EXPECT_EQ(call.msg, u"hello");
  // Taken from the info item of type "conf". The item without a type is passed over.
  EXPECT_EQ(call.conf, u"{0A1B-2C}");
  EXPECT_TRUE(call.peer.present);
  EXPECT_EQ(call.peer.cn, u"bob") << "the last peer item wins";
  EXPECT_EQ(call.peer.dn, u"Bob");
  EXPECT_TRUE(call.leg2.present);
  EXPECT_EQ(call.leg2.e164, u"203");
  EXPECT_TRUE(call.leg2.cn.empty());
  EXPECT_FALSE(call.ct.present);
  EXPECT_EQ(sink.calls[1].sigs, 2);
  EXPECT_EQ(sink.calls[1].dir, 0);
  EXPECT_FALSE(sink.calls[1].peer.present);

  const PBXUserInfo& alice = sink.users[0];
  EXPECT_EQ(alice.guid, u"g-a");
  EXPECT_EQ(alice.cn, u"alice");
  EXPECT_EQ(alice.state, 1);
  EXPECT_EQ(alice.channel, 2);
  EXPECT_EQ(alice.alert, 3);
  EXPECT_EQ(alice.type, u"ep");
  // Without a display name (or without a name) only active, channel and alert are taken.
  for (const PBXUserInfo* partial : {&sink.users[1], &sink.users[2]}) {
    EXPECT_TRUE(partial->cn.empty());
    EXPECT_TRUE(partial->guid.empty());
    EXPECT_EQ(partial->state, 2);
  }
  EXPECT_FALSE(sink.users[1].active);
  EXPECT_EQ(sink.users[1].channel, 4);

  EXPECT_EQ(CountTraces(u"Poll ok (user:3/call:2/info:0/reg:1)"), 1u);
  // The item without a type and the one of type "odd". The type "this" is known, so it is not
  // reported, and its name does not end up in the peer.
  EXPECT_EQ(CountTraces(u"found unknown No type"), 2u);
  EXPECT_EQ(CountTraces(u"SOAP::0:RI hw=phone soap=(null)"), 1u);
  // The trace writes numbers in hex: call 77 is 0x4d.
  EXPECT_EQ(CountTraces(u"SOAP::0:CI user=0x5 act=1 call=0x4d cn(bob) dn(Bob) e164(202) h323(bob) msg(hello) "
                        u"sigs=5 dir=1 calls=1"),
            1u);
}

// Calls 1 and 2 name one No array; call 3 alone names its own array and its info items.
const char kSharedArraysAnswer[] =
    "<return><call>"
    " <item><user>5</user><call>1</call><active>1</active><state>5</state><No href=\"#shared\"/></item>"
    " <item><user>5</user><call>2</call><active>1</active><state>5</state><No href=\"#shared\"/></item>"
    " <item><user>5</user><call>3</call><active>1</active><state>5</state><No href=\"#own\"/>"
    "  <info href=\"#conf\"/></item>"
    "</call></return>";
// The ids are the targets of the href values above. "own" has a peer without dn and h323 and a ct
// with nothing but a dn, to show that missing texts stay empty and are not filled from another
// record.
const char kSharedArrays[] =
    "<No id=\"shared\"><item><type>peer</type><cn>bob</cn><dn>Bob</dn><e164>202</e164><h323>bob</h323></item></No>"
    "<No id=\"own\"><item><type>peer</type><cn>carol</cn><e164>203</e164></item>"
    " <item><type>ct</type><dn>Dave</dn></item></No>"
    "<info id=\"conf\"><item><type>conf</type><vals>{3C}</vals></item></info>";

TEST_F(PbxImplTest, PollRecordsNamingOneArrayEachGetItsTexts) {
  OpenSession();
  // The arrays sit beside the answer element, as multi-reference values do.
  script_.Answer([](const SeenRequest&) {
    return Answer(200, pbxtest::Envelope(pbxtest::ResponseElement("Poll", kSharedArraysAnswer) + kSharedArrays));
  });
  RecordingSink sink;
  EXPECT_EQ(pbx_.Poll(sink), 3);
  ASSERT_EQ(sink.calls.size(), 3u);
  // Both calls name the same array, so reading it for call 1 must leave its texts whole for call
  // 2.
  for (const PBXCallInfo& call : {sink.calls[0], sink.calls[1]}) {
    EXPECT_EQ(call.peer.cn, u"bob") << "call " << call.call;
    EXPECT_EQ(call.peer.dn, u"Bob");
    EXPECT_EQ(call.peer.e164, u"202");
    EXPECT_EQ(call.peer.h323, u"bob");
  }
  const PBXCallInfo& own = sink.calls[2];
  EXPECT_EQ(own.peer.cn, u"carol");
  EXPECT_EQ(own.peer.e164, u"203");
  EXPECT_EQ(own.ct.dn, u"Dave");
  EXPECT_EQ(own.conf, u"{3C}");
  EXPECT_EQ(CountTraces(u"found No type peer: bob/202/bob"), 2u);
  // A missing text shows as (null) in the line for the item, but as empty brackets in the CI line
  // below, which is written from the finished record.
  EXPECT_EQ(CountTraces(u"found No type peer: carol/203/(null)"), 1u);
  EXPECT_EQ(CountTraces(u"SOAP::0:CI user=0x5 act=1 call=0x3 cn(carol) dn() e164(203) h323()"), 1u);
}

TEST_F(PbxImplTest, PollAnswerWithoutArraysIsASuccessWithNoRecords) {
  OpenSession();
  script_.Answer([](const SeenRequest&) { return Ok("Poll", "<return/>"); });
  RecordingSink sink;
  EXPECT_EQ(pbx_.Poll(sink), 0);
  EXPECT_TRUE(sink.order.empty());
  EXPECT_EQ(Operations(), (std::vector<std::string>{"Poll"})) << "a success is not retried";
  // A failed Poll returns 0 too, and this line tells the empty success from it.
  EXPECT_EQ(CountTraces(u"Poll ok (user:0/call:0/info:0/reg:0)"), 1u);
}

TEST_F(PbxImplTest, FindUserDeliversEveryUserItFinds) {
  std::string users;
  for (int i = 0; i < 50; ++i)
    users += "<item><cn>user" + std::to_string(i) + "</cn><dn>U</dn><state>1</state></item>";
  script_.Answer([&](const SeenRequest&) { return Ok("FindUser", "<return>" + users + "</return>"); });
  RecordingSink sink;
  EXPECT_EQ(pbx_.FindUser(sink, u"user0", nullptr, nullptr, 50, true), 50);
  ASSERT_EQ(sink.users.size(), 50u);
  EXPECT_EQ(sink.users[49].cn, u"user49");
  // The last argument, true, goes out as 1.
  EXPECT_NE(script_.Requests()[0].body.find("<next>1</next>"), std::string::npos);

  // Echo and Poll would retry after such an answer. Two requests in total mean one for each
  // FindUser.
  script_.Answer([](const SeenRequest&) { return pbxtest::Broken(platform::HttpError::ResponseCutOff, true); });
  EXPECT_EQ(pbx_.FindUser(sink, nullptr, nullptr, nullptr, 1, false), 0);
  EXPECT_EQ(script_.Requests().size(), 2u) << "FindUser does not retry";
}

// ---- link pool -----------------------------------------------------------------------------

TEST_F(PbxImplTest, SequentialOperationsReuseOneLink) {
  for (int i = 0; i < 5; ++i) pbx_.UserHold(i);
  EXPECT_EQ(script_.ClientsMade(), 1);
  // No operation is running at this point, so the count covers links that have been taken into
  // use, busy or not.
  EXPECT_EQ(pbx_.Pool().LinksInUse(), 1);
}

TEST_F(PbxImplTest, IdleLinkLosesItsConnectionAfter120Seconds) {
  platform::SetTickCountForTests(1000000);
  pbx_.UserHold(1);
  // Exactly 120000 ms idle is still within the limit. This use starts the idle time anew, so the
  // next step adds 121000 ms to this moment and not to the first one.
  platform::SetTickCountForTests(1000000 + 120000);
  pbx_.UserHold(1);
  EXPECT_EQ(script_.ClientsMade(), 1) << "up to 120 s idle: kept";
  platform::SetTickCountForTests(1000000 + 120000 + 121000);
  pbx_.UserHold(1);
  EXPECT_EQ(script_.ClientsMade(), 2) << "more than 120 s idle: a new connection";
}

TEST_F(PbxImplTest, ConcurrentOperationsSpreadOverLinksAndThenTakeTurns) {
  Gate gate;
  script_.Answer([&](const SeenRequest& r) {
    if (r.operation == "UserHold") gate.Pass();
    return Normal(r);
  });
  // The first operation is held inside its request and keeps its link busy, so the second can't
  // reuse it and has to open another.
  auto first = std::async(std::launch::async, [&] { return pbx_.UserHold(1); });
  ASSERT_TRUE(gate.WaitForWaiting(1));
  auto second = std::async(std::launch::async, [&] { return pbx_.UserHold(2); });
  ASSERT_TRUE(gate.WaitForWaiting(2));
  gate.Open(2);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(script_.ClientsMade(), 2);

  // Both links are free again and the calls run one after the other, so they alternate. The checks
  // compare the clients with each other and do not depend on which link comes first.
  for (int i = 0; i < 4; ++i) pbx_.UserConnect(i);
  std::vector<int> clients;
  for (const SeenRequest& r : script_.Requests())
    if (r.operation == "UserConnect") clients.push_back(r.client);
  ASSERT_EQ(clients.size(), 4u);
  EXPECT_NE(clients[0], clients[1]);
  EXPECT_EQ(clients[0], clients[2]);
  EXPECT_EQ(clients[1], clients[3]);
}

TEST_F(PbxImplTest, ConcurrentEleventhOperationWaitsForAFreeLink) {
  OpenSession();
  // Declared before the futures, because a future from std::async waits for its thread when it is
  // destroyed. If an ASSERT leaves early, the held threads still use the gate and the sinks until
  // their wait runs out.
  Gate gate;
  script_.Answer([&](const SeenRequest& r) {
    if (r.operation == "Poll") gate.Pass();
    return Normal(r);
  });
  // One sink for each Poll, since the polls run at the same time and the sink has no lock.
  RecordingSink sinks[10];
  std::vector<std::future<int>> polls;
  for (RecordingSink& sink : sinks) polls.push_back(std::async(std::launch::async, [&] { return pbx_.Poll(sink); }));
  ASSERT_TRUE(gate.WaitForWaiting(10));

  auto eleventh = std::async(std::launch::async, [&] { return pbx_.UserHold(1); });
  // This trace proves that the eleventh operation has reached the wait. Without it, the check
  // below would also pass if its thread had not started yet.
  ASSERT_TRUE(WaitForTrace(u"nextlink: try3: waiting for free link"));
  EXPECT_EQ(eleventh.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(pbx_.Pool().LinksInUse(), 10);

  // One Poll ends and frees its link. UserHold does not pass the gate, so it can finish while the
  // other nine are still held.
  gate.Open(1);
  EXPECT_TRUE(eleventh.get());
  gate.Open(9);
  for (auto& poll : polls) EXPECT_EQ(poll.get(), 0);
  // Still ten: the eleventh operation took over the freed link and made no client of its own.
  EXPECT_EQ(script_.ClientsMade(), 10);
}

TEST_F(PbxImplTest, ConcurrentResetLocksOutNewOperationsAndSwallowsPendingRecords) {
  OpenSession();
  Gate gate;
  script_.Answer([&](const SeenRequest& r) {
    // Only the Poll is held, so any other request that got through the lock would be answered at
    // once and show up as a success.
    if (r.operation != "Poll") return Normal(r);
    gate.Pass();
    return Ok("Poll", kPollAnswer);
  });
  RecordingSink sink;
  auto poll = std::async(std::launch::async, [&] { return pbx_.Poll(sink); });
  ASSERT_TRUE(gate.WaitForWaiting(1));

  auto reset = std::async(std::launch::async, [&] { pbx_.Reset(); });
  // The reset waits for the running Poll. Once this line is there the lock is set and the session
  // is already gone, so the checks that follow do not race with it.
  ASSERT_TRUE(WaitForTrace(u"still PBX connections active - waiting..."));
  EXPECT_EQ(pbx_.Session(), 0);

  // New operations fail at once while the reset runs.
  EXPECT_FALSE(pbx_.UserHold(1));
  EXPECT_EQ(CountTraces(u"PBX locked - no PBX request possible"), 1u);
  EXPECT_EQ(CountTraces(u"SOAP:: disabled"), 1u);

  gate.Open(1);
  EXPECT_EQ(poll.get(), 6) << "the records are counted";
  EXPECT_TRUE(sink.order.empty()) << "but not handed on";
  // The answer has two calls, and each is traced as locked instead of being handed to the sink.
  EXPECT_GE(CountTraces(u":CI(locked)"), 2u);
  reset.get();
  EXPECT_EQ(CountTraces(u"WARNING: PBX connections resetted"), 1u);

  // After the reset the pool works again, on a new connection.
  const int clients = script_.ClientsMade();
  EXPECT_TRUE(pbx_.UserHold(1));
  EXPECT_EQ(script_.ClientsMade(), clients + 1);
}

}  // namespace
