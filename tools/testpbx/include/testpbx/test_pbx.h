// The test PBX: a SOAP 1.1 RPC/encoded server on 127.0.0.1 that plays the PBX for the tests and
// the demo. It serves "/PBX0/user.soap" with HTTP Basic auth, keeps users, sessions and user
// handles, holds long polls until there is news, and checks every request strictly (a SOAP
// fault answers anything it does not expect). Tests drive it through this class.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testpbx {

// The two namespace URIs of the PBX's interface description. The PBX access library uses the
// same values by default; both are settable on either side.
inline constexpr char kDefaultMethodNamespace[] = "urn:brenmoor:pbx:user";
inline constexpr char kDefaultSecondNamespace[] = "urn:brenmoor:pbx:port";
// UserEnd carries a SOAPAction of its own, whatever the namespaces are.
inline constexpr char kUserEndSoapAction[] = "capeconnect:pbx:pbxPortType#UserEnd";
inline constexpr char kPath[] = "/PBX0/user.soap";

struct Config {
  std::string methodNamespace = kDefaultMethodNamespace;
  std::string secondNamespace = kDefaultSecondNamespace;
  // Basic auth credentials; an empty user switches authentication off.
  std::string httpUser = "pbxuser";
  std::string httpPassword = "pbxpass";
  // How long a Poll without news is held; the client gives up after 65 s, so at most 60 s.
  std::chrono::milliseconds pollHold{30000};
  // False: the initial user list of a session never gets the record that ends it.
  bool endInitialList = true;
  // Worker threads: each held poll and each kept-alive connection occupies one.
  int threads = 128;
  int keepAliveMaxCount = 100000;
  int keepAliveTimeoutSeconds = 130;
  // Answer of Version.
  int wsdlVersion = 501;
  std::string gatekeeperId = "testpbx-gk";
  std::string location = "lab";
  std::string firmwareVersion = "testpbx 1.0";
  std::string serialNumber = "TP-0001";
};

// One PBX user as the PBX keeps it. Texts are UTF-8.
struct User {
  std::string guid{};  // generated when empty
  std::string cn{};    // the name; unique (case-insensitive)
  std::string e164{};
  std::string h323{};
  std::string dn{};
  std::string type = "ep";  // "ep", "trunk", "waiting", "gw", ...
  int state = 1;            // 1 registered
  bool active = true;
  int channel = 0;
  int alert = 0;
};

// What the demo starts with: Alice 201, Bob 202, Carol 203, a trunk "Trunk" (e164 "0") and
// the park user "_PARK_" of type "waiting".
std::vector<User> SampleUsers();

// A fault the next matching requests get in place of their normal answer.
struct Fault {
  enum class Kind {
    HttpStatus,  // the given HTTP status with a short text body
    SoapFault,   // HTTP 500 with a SOAP fault
    Plain500,    // HTTP 500 whose body is not a SOAP fault
    Garbled,     // HTTP 200 with a body that is not XML
    CutOff,      // HTTP 200 announcing a longer body than is sent; the connection is closed
    Delay,       // wait `delay`, then answer normally
  };
  Kind kind = Kind::SoapFault;
  std::string operation;  // empty: any operation
  int httpStatus = 503;   // for HttpStatus
  std::chrono::milliseconds delay{0};
  int times = 1;  // how many requests it hits; < 0: until cleared
};

// One request as the PBX received it.
struct LoggedRequest {
  std::string operation;   // element name of the request, empty when it was not SOAP
  std::string soapAction;  // header value as sent (with its quotes)
  std::string body;
  int status = 0;          // HTTP status answered
  std::string response;    // body answered
  bool fault = false;      // answered with a SOAP fault
  std::string faultString;
};

class TestPbx {
 public:
  explicit TestPbx(Config config = {});
  ~TestPbx();
  TestPbx(const TestPbx&) = delete;
  TestPbx& operator=(const TestPbx&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port); false when the port cannot be bound.
  bool Start(uint16_t port = 0);
  // Stops listening, releases held polls and closes every connection.
  void Stop();
  uint16_t Port() const;
  std::string Url() const;  // "http://127.0.0.1:<port>/PBX0/user.soap"
  const Config& config() const;

  // Users. Every change reaches every session's next poll.
  std::string AddUser(User user);  // returns the GUID; replaces a user of the same cn
  void AddSampleUsers();
  bool RemoveUser(std::string_view cn);
  bool ChangeUser(std::string_view cn, const std::function<void(User&)>& change);
  std::optional<User> GetUser(std::string_view cn) const;
  std::vector<User> Users() const;  // in cn order

  void SetCredentials(std::string user, std::string password);
  // Initialize answers session 0 (refused) while this is set.
  void RefuseSessions(bool refuse);

  // Sessions and user handles.
  size_t SessionCount() const;
  size_t UserHandleCount() const;
  size_t HeldPolls() const;
  // Waits until `count` polls are held (bounded).
  bool WaitForHeldPolls(size_t count, std::chrono::milliseconds timeout) const;

  // Fault injection.
  void InjectFault(Fault fault);
  void ClearFaults();
  // Drops every session and user handle, as a PBX that restarted would; held polls end with a
  // SOAP fault and the next Echo of an old session answers 0.
  void Restart();
  // Goes away (connections refused, open ones closed) and comes back on the same port.
  void GoDown();
  bool ComeUp();
  bool IsDown() const;

  // The request log and the TCP connections seen.
  std::vector<LoggedRequest> RequestLog() const;
  size_t RequestCount(std::string_view operation) const;
  // Waits until `count` requests of `operation` are logged (bounded).
  bool WaitForRequests(std::string_view operation, size_t count,
                       std::chrono::milliseconds timeout) const;
  void ClearLog();
  size_t ConnectionCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testpbx
