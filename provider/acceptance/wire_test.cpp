// What the provider puts on the wire, read from the test PBX's request log after a whole run
// (enumeration, start, a call made, answered and dropped, a redirect, a pickup, a user who
// leaves the PBX, shut-down):
// the session's application text, the optional info arrays left out, and every operation in
// the namespaces the provider is configured with, for the default pair and for another pair
// that the test PBX is started with too. A provider configured with other namespaces than its
// PBX's gets faults, says so in its trace and gives up at once.
#include <functional>

#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::Options;
using acceptance::ProviderNamespaces;
using acceptance::TapiCall;
using testpbx::LoggedRequest;

constexpr char kOtherMethod[] = "urn:lab:pbx:operations";
constexpr char kOtherPort[] = "http://lab.example/pbx/port";

// The namespaces of one run: the test PBX is started with them; the provider is configured
// with them unless they are the defaults, which it must use without being told.
struct NamespaceCase {
  const char* name;
  std::string method;
  std::string port;
  bool configured;
};

void PrintTo(const NamespaceCase& c, std::ostream* os) { *os << c.name; }

const NamespaceCase kNamespaceCases[] = {
    {"Defaults", testpbx::kDefaultMethodNamespace, testpbx::kDefaultSecondNamespace, false},
    {"OtherPair", kOtherMethod, kOtherPort, true},
};

Options WithNamespaces(const NamespaceCase& c) {
  Options options;
  options.users.push_back({.cn = "Dave", .e164 = "204"});  // leaves the PBX during the run
  options.pbx.methodNamespace = c.method;
  options.pbx.secondNamespace = c.port;
  if (c.configured) options.providerNamespaces = ProviderNamespaces{c.method, c.port};
  return options;
}

// The opening tag of the request's operation element as the provider writes it, up to its
// namespace declaration.
std::string OperationTag(const std::string& operation, const std::string& ns) {
  return "<snp:" + operation + " xmlns:snp=\"" + ns + "\"";
}

bool InPortNamespace(const std::string& operation) { return operation == "Echo" || operation == "UserEnd"; }

// A check over the whole request log: what is wrong, empty when nothing is.
struct WireCheck {
  const char* what;
  std::function<std::string(const std::vector<LoggedRequest>&, const NamespaceCase&)> wrong;
};

std::vector<const LoggedRequest*> Of(const std::vector<LoggedRequest>& log, const std::string& operation) {
  std::vector<const LoggedRequest*> found;
  for (const LoggedRequest& request : log)
    if (request.operation == operation) found.push_back(&request);
  return found;
}

std::string ApplOf(const LoggedRequest& request) {
  const size_t start = request.body.find("<appl>");
  const size_t end = request.body.find("</appl>");
  if (start == std::string::npos || end == std::string::npos || end < start) return "(no appl)";
  return request.body.substr(start + 6, end - start - 6);
}

const WireCheck kWireChecks[] = {
    {"the device's session names the product, the enumeration's its query",
     [](const std::vector<LoggedRequest>& log, const NamespaceCase&) -> std::string {
       const auto initialize = Of(log, "Initialize");
       if (initialize.size() != 2) return std::to_string(initialize.size()) + " Initialize requests";
       if (ApplOf(*initialize[0]) != "ZOR query") return "query session: " + ApplOf(*initialize[0]);
       if (ApplOf(*initialize[1]) != "dvl  morvaselkin PBX TAPI Service Provider[09-5993]")
         return "device session: " + ApplOf(*initialize[1]);
       return {};
     }},
    {"UserCall, UserClear, UserPickup and UserRedirect carry no info element",
     [](const std::vector<LoggedRequest>& log, const NamespaceCase&) -> std::string {
       for (const char* operation : {"UserCall", "UserClear", "UserPickup", "UserRedirect"}) {
         const auto sent = Of(log, operation);
         if (sent.empty()) return std::string("no ") + operation + " sent";
         for (const LoggedRequest* request : sent)
           if (request->body.find("<info") != std::string::npos) return request->body;
       }
       return {};
     }},
    {"every operation element is in its namespace",
     [](const std::vector<LoggedRequest>& log, const NamespaceCase& c) -> std::string {
       for (const char* operation : {"Echo", "UserEnd", "Initialize", "Poll"})
         if (Of(log, operation).empty()) return std::string("no ") + operation + " sent";
       for (const LoggedRequest& request : log) {
         const std::string& ns = InPortNamespace(request.operation) ? c.port : c.method;
         if (request.body.find(OperationTag(request.operation, ns)) == std::string::npos) return request.body;
       }
       return {};
     }},
    {"every SOAPAction is the method namespace and the operation (UserEnd's its own)",
     [](const std::vector<LoggedRequest>& log, const NamespaceCase& c) -> std::string {
       for (const LoggedRequest& request : log) {
         const std::string expected = request.operation == "UserEnd"
                                          ? std::string("\"") + testpbx::kUserEndSoapAction + "\""
                                          : "\"" + c.method + "#" + request.operation + "\"";
         if (request.soapAction != expected) return request.operation + ": " + request.soapAction;
       }
       return {};
     }},
    {"the PBX took every request (the user who left has no handle to end any more; a poll "
     "that crossed the session's End on the wire finds no session)",
     [](const std::vector<LoggedRequest>& log, const NamespaceCase&) -> std::string {
       bool ended = false;
       for (const LoggedRequest& request : log) {
         const bool goneUser = request.operation == "UserEnd" && request.faultString == "unknown user handle";
         const bool pollAfterEnd = ended && request.operation == "Poll" && request.faultString == "unknown session";
         if ((request.fault && !goneUser && !pollAfterEnd) || request.operation.empty())
           return request.operation + ": " + request.faultString;
         ended = ended || request.operation == "End";
       }
       return {};
     }},
};

class Wire : public AcceptanceTest, public ::testing::WithParamInterface<NamespaceCase> {
 protected:
  Wire() : AcceptanceTest(WithNamespaces(GetParam())) {}

  AsyncRequest Redirect(const TapiCall& call, const std::u16string& to) {
    auto* redirect = TAPIHOST_EXPORT(host().Module(), TSPI_lineRedirect);
    if (redirect == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
    return host().Async("TSPI_lineRedirect",
                        [&](DRV_REQUESTID id) { return redirect(id, call.hdCall, to.c_str(), 0); });
  }
};

INSTANTIATE_TEST_SUITE_P(Namespaces, Wire, ::testing::ValuesIn(kNamespaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Wire, AWholeRunGoesOutAsThePbxExpects) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  const DWORD bob = OpenLine(u"Bob (202)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  ASSERT_NE(bob, tapihost::kNoDevice);

  // A call made, answered and dropped through TAPI.
  const TapiCall caller = PlaceCall(alice, u"202");
  const std::optional<TapiCall> called = WaitForNewCall(bob);
  ASSERT_TRUE(called.has_value());
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_ACCEPTED));
  ASSERT_EQ(ResultOf(Answer(*called)), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(caller, LINECALLSTATE_CONNECTED));
  ASSERT_EQ(ResultOf(Drop(caller)), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(caller, LINECALLSTATE_IDLE));
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_IDLE));

  // An outside call to Alice redirected to Carol.
  ASSERT_NE(pbx().CallFromOutside("Alice", {.e164 = "0301"}), 0);
  const uint64_t before = host().Records().empty() ? 0 : host().Records().back().seq;
  const std::optional<TapiCall> offered = WaitForNewCall(alice, before);
  ASSERT_TRUE(offered.has_value());
  ASSERT_TRUE(WaitForCallState(*offered, LINECALLSTATE_ACCEPTED));
  ASSERT_EQ(ResultOf(Redirect(*offered, u"203")), std::optional<LONG>(0));

  // An outside call ringing at Bob picked up by Alice, then dropped.
  ASSERT_NE(pbx().CallFromOutside("Bob", {.e164 = "0302"}), 0);
  ASSERT_TRUE(WaitForLegOf("Bob", [](const testpbx::Leg& l) { return l.signal == testpbx::Signal::Alerting; }));
  const tapihost::MakeCallResult picked = host().Pickup(alice, u"202");
  ASSERT_EQ(ResultOf(picked.request), std::optional<LONG>(0));
  const TapiCall pickedCall{picked.htCall, picked.hdCall, alice};
  ASSERT_TRUE(WaitForCallState(pickedCall, LINECALLSTATE_CONNECTED));
  ASSERT_EQ(ResultOf(Drop(pickedCall)), std::optional<LONG>(0));

  // A user who leaves the PBX is let go of (UserEnd).
  ASSERT_TRUE(pbx().RemoveUser("Dave"));
  ASSERT_TRUE(WaitForRequests("UserEnd", 1));

  ASSERT_TRUE(ShutdownHost());
  const std::vector<LoggedRequest> log = pbx().RequestLog();
  for (const WireCheck& check : kWireChecks) EXPECT_EQ(check.wrong(log, GetParam()), "") << check.what;
}

// The provider told other namespaces than its PBX's: the PBX answers faults, the provider
// traces them and that it has no access, and starts without lines instead of waiting.
class WrongNamespaces : public AcceptanceTest {
 protected:
  WrongNamespaces() : AcceptanceTest(Configured()) {}
  static Options Configured() {
    Options options;
    options.providerNamespaces = ProviderNamespaces{kOtherMethod, kOtherPort};
    return options;
  }
};

TEST_F(WrongNamespaces, ThePbxFaultsAreTracedAndTheProviderGivesUp) {
  Host& host = StartHost();
  EXPECT_EQ(host.NumLines(), 0u);
  ASSERT_TRUE(WaitForTraceFile("no access to PBX - check configuration and/or PBX and RESTART PROVIDER"));
  EXPECT_TRUE(WaitForTraceFile(std::string("SOAP namespaces: method ") + kOtherMethod + ", port " + kOtherPort));
  EXPECT_GE(TraceFileCount("Initialize: FAILED(11, http500)"), 2u) << "the query's and the device's";
  EXPECT_GE(TraceFileCount("Initialize in namespace"), 1u) << "the PBX's fault text";
  const std::vector<testpbx::LoggedRequest> initialize = RequestsOf("Initialize");
  ASSERT_EQ(initialize.size(), 2u);
  for (const testpbx::LoggedRequest& request : initialize) {
    EXPECT_TRUE(request.fault);
    EXPECT_EQ(request.status, 500);
  }
  EXPECT_EQ(pbx().SessionCount(), 0u);
  EXPECT_EQ(pbx().RequestCount("Poll"), 0u);
}

}  // namespace
