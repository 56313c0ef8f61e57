// The test PBX: a SOAP 1.1 RPC/encoded server on 127.0.0.1 that plays the PBX for the tests and
// the demo. It serves "/PBX0/user.soap" with HTTP Basic auth, keeps users, sessions, user
// handles and calls, holds long polls until there is news, and checks every request strictly (a
// SOAP fault answers anything it does not expect). Tests drive it through this class.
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
  // True: a call to an outside number is alerted and answered by the far side at once.
  bool outsideAnswers = false;
  // How long UserCall (UserPickup) waits for the new leg's first records to be polled when the
  // caller's (picker's) user reports legs before the answer (TestPbx::ReportLegBeforeAnswer).
  std::chrono::milliseconds earlyLegWait{5000};

  // Where a PBX may take either of two forms, which one this PBX takes (the tests cover both).
  // The leg UserPickup makes for the picking user: reported incoming (the picked call came to
  // the user) or outgoing (the user took it).
  bool pickedLegOutgoing = false;
  // The far side of a redirected leg: back to proceeding until the new side answers, or kept
  // connected all along (its records then never leave Connected).
  bool redirectKeepsFarConnected = false;
  // How an Admin command is refused: an <error reason=".."/> answer, or a SOAP fault.
  enum class AdminRefusal { InBand, SoapFault };
  AdminRefusal adminRefusal = AdminRefusal::InBand;
  // The GUID of a user added without one: 32 hex digits derived from the seed and the user's cn
  // (and how often that cn was added before), so that a PBX started again with the same seed
  // and users has the same GUIDs; none at all; or 31 digits (one short, as no key can hold).
  enum class GuidForm { Full, Empty, Short };
  GuidForm guidForm = GuidForm::Full;
  std::string guidSeed = "testpbx";
};

// One PBX user as the PBX keeps it. Texts are UTF-8.
struct User {
  std::string guid{};  // given as Config::guidForm says when empty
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

// One side of a call: a PBX user or an outside party. Texts are UTF-8.
struct Party {
  std::string cn{};
  std::string e164{};
  std::string h323{};
  std::string dn{};
};

// The signalling state of a leg, bits 0 to 3 of a call record's state.
enum class Signal : int {
  None = 0,          // an outside side not reached yet
  Setup = 1,         // offered to an incoming side
  Dialing = 2,       // an outgoing side sends its number
  Proceeding = 3,    // the PBX routes the call
  Alerting = 4,      // ringing (msg "alert" on the ringing side, "r-alert" on the calling side)
  Connected = 5,
  Disconnected = 6,  // the far side is gone (msg "rel", or "busy" for cause 17)
  Released = 7,      // the leg itself is gone: its last record, with active false
};

// Clearing causes the PBX knows by name.
inline constexpr int kCauseNormal = 16;
inline constexpr int kCauseBusy = 17;
inline constexpr int kCauseRejected = 21;
inline constexpr int kCauseNonSelected = 26;

// A leg as the PBX keeps it: one side of one call. A user's leg is reported to every session
// that bound the user (UserInitialize) as a call record with the leg's handle; the side of an
// outside party has no handle and is never reported.
struct Leg {
  int32_t handle = 0;  // the call handle in call records and operations; 0 for an outside party
  int32_t call = 0;    // the call this leg is a side of
  std::string user;    // the PBX user's cn; empty for an outside party
  bool incoming = false;  // the call came to this side (the dir bit)
  Signal signal = Signal::None;
  std::string msg;
  bool held = false;  // held by this side (the hold bit)
  int cause = 0;      // the clearing cause, once the far side is gone
  Party self;         // the "this" number of the record
  Party peer;         // the "peer" number: the call's other side
  std::string conf;   // the call's conference GUID, shared by both sides
};

// A call: two sides, sides[0] the one the call came from.
//
// The call operations of the SOAP interface act on legs as a PBX does:
// - UserHold and UserRetrieve set and clear the leg's hold bit; the leg's own record carries
//   the bit, its partner gets a record without it ("remote-hold", "remote-retrieve").
//   UserConnect on a held leg retrieves it and holds the user's other connected legs (a swap).
// - UserRedirect takes the leg away and offers its far side to the target: a user by cn, e164
//   or h323, or an outside number (digits, '+', '*', '#'); anything else answers false. A user
//   of type "waiting" (the park user "_PARK_") answers at once. The call keeps its conference
//   GUID, so a call sent back from the park user rings again as a new leg of the same
//   conference, which UserConnect answers.
// - UserTransfer(a, b) joins the far sides of two legs of one user; both legs go. The joined
//   call keeps a's conference GUID (see NewConferenceOnTransfer).
// - UserPickup takes over the named user's first ringing leg (any other user's without a cn)
//   and answers the new connected leg, 0 when nothing rings.
struct Call {
  int32_t id = 0;
  std::string conf;
  Leg sides[2];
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
  std::chrono::milliseconds delay{0};  // waited before the answer, whatever its kind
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
  // When the HTTP server handed over the whole request: where a benchmark stops the clock of
  // what led up to the request.
  std::chrono::steady_clock::time_point arrivedAt{};
  // When the answer was handed to the HTTP server to be sent: where a benchmark starts the
  // clock of what the answer causes.
  std::chrono::steady_clock::time_point answeredAt{};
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

  // Calls. Control operations name a leg by its handle; each returns false (changing nothing)
  // when there is no such leg or the leg is not in a state that allows the operation.
  // An outside party calls the user `toCn`; returns the user's new leg (alerting), 0 when there
  // is no such user or it is busy.
  int32_t CallFromOutside(std::string_view toCn, Party caller);
  // The user `fromCn` dials from its phone: a user named by cn, e164 or h323, else an outside
  // number. Returns the caller's new leg, 0 when there is no such user or nothing to dial.
  int32_t CallFromUser(std::string_view fromCn, Party dialled);
  // The leg's own user answers its ringing leg (as UserConnect) or hangs up (as UserClear).
  bool Answer(int32_t leg);
  bool HangUp(int32_t leg, int cause = kCauseNormal);
  // The far side of the leg: an outside party starts ringing; the far side answers; the far
  // side goes away (busy, rejection or hang-up by cause), which the leg reports as
  // Disconnected and then as its last record.
  bool AlertFar(int32_t leg);
  bool AnswerFar(int32_t leg);
  bool ReleaseFar(int32_t leg, int cause);
  bool BusyFar(int32_t leg) { return ReleaseFar(leg, kCauseBusy); }
  bool RejectFar(int32_t leg) { return ReleaseFar(leg, kCauseRejected); }
  bool HangUpFar(int32_t leg) { return ReleaseFar(leg, kCauseNormal); }
  // A busy user refuses every new call with cause 17.
  bool SetBusy(std::string_view cn, bool busy);
  // A silent user is offered new calls (Setup) but its phone never rings.
  bool SetSilent(std::string_view cn, bool silent);
  // While on, a UserCall or UserPickup of this user reports the new leg's first records in a
  // poll of every session bound to the user (a pickup's records, the picked leg's end and the
  // new connected leg, all at once), and waits until each session that got records has begun
  // its next poll, before it answers (bounded by Config::earlyLegWait).
  void ReportLegBeforeAnswer(std::string_view cn, bool on);
  // While on, the named call operation ("UserHold", "UserRetrieve", "UserRedirect",
  // "UserConnect", "UserTransfer", "UserPickup") answers success and changes nothing: a PBX
  // that ignores a request.
  void IgnoreOperation(std::string_view operation, bool on);
  // While on, UserTransfer gives the joined call a new conference GUID.
  void NewConferenceOnTransfer(bool on);
  // Read access.
  std::vector<Call> Calls() const;  // in call id order
  std::optional<Leg> GetLeg(int32_t handle) const;
  std::vector<Leg> LegsOf(std::string_view cn) const;
  // Waits until a leg matches (bounded); the first match in handle order.
  std::optional<Leg> WaitForLeg(const std::function<bool(const Leg&)>& match,
                                std::chrono::milliseconds timeout) const;

  // The user's call diversions as the PBX keeps them: one cd element each, as text
  // ("<cd type=\"cfu\"><ep e164=\"123\"/></cd>"), in the order they were added.
  std::vector<std::string> Diversions(std::string_view cn) const;
  void SetDiversions(std::string_view cn, std::vector<std::string> cds);
  // Every Admin command received, as its decoded text, in order (the client commands too).
  std::vector<std::string> AdminCommands() const;
  // While on, Admin commands of that name ("show", "add-attrib", "del-attrib", "client") are
  // refused in the form Config::adminRefusal names.
  void RefuseAdmin(std::string_view command, bool on);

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
  // Drops every session, user handle and call, as a PBX that restarted would; held polls end
  // with a SOAP fault and the next Echo of an old session answers 0.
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
