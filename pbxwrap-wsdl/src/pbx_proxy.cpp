/*
 * Turns each PBX operation into one SOAP request over HTTP and reads the out-values from the
 * answer. The public methods supply two callables, one writing the parameters and one reading the
 * results, and Invoke runs the sequence around them: write the body, Send it, then ReadAnswer.
 * Failures come back as kSoapFailed with the reason in clientError_. The HTTP client, parser,
 * document and credential buffers are members reused from call to call, so an object can serve
 * only one call at a time.
 */
#include "pbx_proxy.h"

#include <new>
#include <type_traits>

#include "pbx_namespaces.h"
#include "pbx_trace.h"
#include "platform/text.h"
#include "soap_reader.h"
#include "soap_writer.h"

namespace pbxsoap {

// The operations, in the order of the interface description's table.
enum class PBXProxy::Operation {
  Initialize,
  End,
  Echo,
  Version,
  UserInitialize,
  UserEnd,
  UserCall,
  UserClear,
  UserConnect,
  UserPickup,
  UserRedirect,
  UserTransfer,
  UserHold,
  UserRetrieve,
  Admin,
  FindUser,
  Poll,
};

struct PBXProxy::OperationInfo {
  const char* name;
  // ReadAnswer compares this with the name of the answer's body element; any other element makes
  // the call fail.
  const char* response;
  bool portNamespace;  // the operation element lies in the second namespace
  const char* fixedAction;  // SOAPAction that does not follow "<namespace>#<name>"
};

const PBXProxy::OperationInfo& PBXProxy::Describe(Operation operation) {
  static const OperationInfo table[] = {
      {"Initialize", "InitializeResponse", false, nullptr},
      {"End", "EndResponse", false, nullptr},
      {"Echo", "EchoResponse", true, nullptr},
      {"Version", "VersionResponse", false, nullptr},
      {"UserInitialize", "UserInitializeResponse", false, nullptr},
      {"UserEnd", "UserEndResponse", true, kUserEndSoapAction},
      {"UserCall", "UserCallResponse", false, nullptr},
      {"UserClear", "UserClearResponse", false, nullptr},
      {"UserConnect", "UserConnectResponse", false, nullptr},
      {"UserPickup", "UserPickupResponse", false, nullptr},
      {"UserRedirect", "UserRedirectResponse", false, nullptr},
      {"UserTransfer", "UserTransferResponse", false, nullptr},
      {"UserHold", "UserHoldResponse", false, nullptr},
      {"UserRetrieve", "UserRetrieveResponse", false, nullptr},
      {"Admin", "AdminResponse", false, nullptr},
      {"FindUser", "FindUserResponse", false, nullptr},
      {"Poll", "PollResponse", false, nullptr},
  };
  // The enum value is the row index: Echo is 2 and gets the third row. An operation added to only
  // one of the two lists shifts the later ones onto wrong names.
  return table[static_cast<size_t>(operation)];
}

namespace {

// Out-values of an operation without any: nothing to read.
bool NoResults(const SoapDecoder&, const XmlNode&) { return true; }

// A link keeps up to this much of its answer's storage for the next answer (a poll answer of a
// thousand call records takes about half of it).
constexpr size_t kKeptAnswerBytes = size_t{1} << 20;

// Errors that can strike after the request went out. Send combines this with requestSent to tell a
// lost answer from a request that never got through.
bool IsAnswerCutShort(platform::HttpError error) {
  return error == platform::HttpError::Timeout || error == platform::HttpError::ResponseCutOff ||
         error == platform::HttpError::BadResponse;
}

}  // namespace

// Takes ownership of the client, which must not be null: SetUrl and Send use it unchecked.
PBXProxy::PBXProxy(std::unique_ptr<platform::HttpClient> http) : http_(std::move(http)) {}

PBXProxy::~PBXProxy() = default;

void PBXProxy::SetUrl(std::u16string_view url) {
  url_ = platform::WideToUtf8(url);
  http_->Disconnect();  // a connection belongs to the URL it was opened for
}

// The view points into the HTTP client's last exchange and owns nothing, so copy the text if it
// must outlive the next call. Before a request has been posted in the current call it is empty,
// even if an earlier call had an answer.
std::string_view PBXProxy::ResponseBody() const {
  return exchanged_ ? std::string_view(http_->Last().body) : std::string_view();
}

// One answer of the authentication interface, in UTF-8. Failing answers are sent empty.
void PBXProxy::FetchCredential(AuthAnswer answer, platform::SecretBytes& out) {
  constexpr DWORD kChars = 256;
  LPWSTR buffer = authAnswer_.Buffer(kChars);
  // The size is passed in bytes, 256 * 2 = 512, not in characters. The size coming back is not
  // used; the text is taken up to its terminating zero.
  DWORD size = kChars * sizeof(WCHAR);
  if ((auth_->*answer)(buffer, &size))
    platform::AssignUtf8(out, std::u16string_view(buffer));
  else
    out.Wipe();
  // The plain text must not stay in the reused buffer; from here on only the SecretBytes copy
  // exists, which Send wipes after the post.
  authAnswer_.Wipe();
}

// True means the answer is worth handing to ReadAnswer, not that the operation succeeded. On
// false, clientError_ is already set.
bool PBXProxy::Send(const OperationInfo& info, const Namespaces& ns, const std::string& body) {
  // The header value includes its double quotes. It is built from the method namespace even for
  // Echo, whose element lies in the port namespace.
  const std::string action =
      "\"" + (info.fixedAction ? std::string(info.fixedAction) : ns.method + "#" + info.name) + "\"";
  const platform::HttpHeader headers[] = {
      {"Content-Type", "text/xml"},
      {"Accept", "text/xml"},
      {"SOAPAction", action},
  };
  platform::HttpRequest request;
  request.url = url_;
  request.headers = headers;
  request.body = body;
  // Credentials are fetched anew for each request, so a change on the provider's side takes effect
  // with the next call. If memory runs out here, nothing has been sent yet.
  if (auth_) {
    try {
      FetchCredential(&PBXAuthInfo::GetUsername, authUser_);
      FetchCredential(&PBXAuthInfo::GetPassword, authPassword_);
    } catch (const std::bad_alloc&) {
      clientError_ = kClientParamsFailed;
      return false;
    }
    request.basicAuth = platform::HttpBasicAuth{authUser_.View(), authPassword_.View()};
  }
  request.timeoutMs = timeoutMs_;

  pbxtrace::DumpSoapBody(body, dump_);
  // Set only now, so that a call failing earlier does not show the previous call's body through
  // ResponseBody.
  exchanged_ = true;
  const platform::HttpExchange& exchange = http_->Post(request);
  // Not before the post: the request's basicAuth is made from views of these two buffers.
  authUser_.Wipe();
  authPassword_.Wipe();
  httpStatus_ = exchange.status;
  // Comes before the completeness check so that the received part of a broken answer also reaches
  // the trace.
  if (exchange.status != 0 && !exchange.body.empty()) pbxtrace::DumpSoapBody(exchange.body, dump_);

  if (!exchange.Complete()) {
    // A timeout after the request was sent counts as a read failure, and the PBX may have carried
    // out the operation. A timeout before that counts as a send failure.
    clientError_ = exchange.requestSent && IsAnswerCutShort(exchange.error) ? kClientReadFailed : kClientSendFailed;
    return false;
  }
  // 500 passes because SOAP 1.1 delivers faults with that status; ReadAnswer sorts them out. A
  // 404, for example, ends here as kClientHttpStatus.
  if (exchange.status == 200 || exchange.status == 202 || exchange.status == 500) return true;
  clientError_ = kClientHttpStatus;
  return false;
}

template <class WriteParams, class ReadResults>
HRESULT PBXProxy::Invoke(Operation operation, WriteParams writeParams, ReadResults readResults) {
  const OperationInfo& info = Describe(operation);
  // Both are cleared first, so a failure before the post leaves no status or body from the
  // previous call.
  exchanged_ = false;
  httpStatus_ = 0;
  try {
    // Created at the first call and kept for later ones. A null check each time also lets a call
    // retry after an earlier allocation failure.
    if (!reader_) reader_ = std::make_unique<platform::SaxReader>();
    if (!document_) document_ = std::make_unique<SoapDocument>();
  } catch (const std::bad_alloc&) {
    clientError_ = kClientInitFailed;
    return kSoapFailed;
  }

  const Namespaces ns = CurrentNamespaces();  // one reading for the request and its answer
  std::string body;
  try {
    SoapRequestWriter writer(info.name, info.portNamespace ? ns.port : ns.method);
    writeParams(writer);
    // A writer that cannot finish the envelope gives kClientGenerateFailed, while running out of
    // memory in this block gives kClientParamsFailed.
    if (!writer.Finish(body)) {
      clientError_ = kClientGenerateFailed;
      return kSoapFailed;
    }
  } catch (const std::bad_alloc&) {
    clientError_ = kClientParamsFailed;
    return kSoapFailed;
  }

  if (!Send(info, ns, body)) return kSoapFailed;
  const platform::HttpExchange& exchange = http_->Last();
  // The limit is derived from the size of the body. Parsing and decoding draw on the same budget,
  // so together they cannot exceed it.
  AnswerBudget budget = AnswerBudget::ForAnswer(exchange.body.size());
  int error = kClientParseFailed;
  try {
    error = ReadAnswer(info, ns, budget, readResults);
  } catch (const std::bad_alloc&) {
    // An answer the heap cannot hold reads as garbled.
  }
  if (budget.Exhausted())
    pbxtrace::Trace(pbxtrace::kWarnings, u"SOAP::%S: answer of %u bytes refused: reading it takes more than %u bytes",
                    info.name, static_cast<DWORD>(exchange.body.size()), static_cast<DWORD>(budget.Limit()));
  // The link keeps the storage of ordinary answers for the next one; an outsized one's goes.
  if (document_->BytesHeld() > kKeptAnswerBytes) document_->Release();
  // Success leaves clientError_ untouched, so it says something about this call only after
  // kSoapFailed.
  if (error == kClientOk) return kSoapOk;
  clientError_ = error;
  return kSoapFailed;
}

// Parses the last answer and reads the operation's out-values from it; the client error.
template <class ReadResults>
int PBXProxy::ReadAnswer(const OperationInfo& info, const Namespaces& ns, AnswerBudget& budget,
                         ReadResults readResults) {
  // Invoke calls this only after Send returned true, so the status is 200, 202 or 500 and the
  // exchange is complete.
  const platform::HttpExchange& exchange = http_->Last();
  SoapDocument& document = *document_;
  const bool parsed = document.Parse(*reader_, exchange.body, budget);
  // With status 500 the out-values are never read, even if the body holds a regular response
  // element. It is either a recognised fault or kClientFaultParseFailed.
  if (exchange.status == 500) return parsed && document.IsFault() ? kClientSoapFault : kClientFaultParseFailed;
  // An accepted request without an answer body is an answer only where none is expected.
  if (exchange.status == 202 && exchange.body.empty())
    return std::is_same_v<ReadResults, decltype(&NoResults)> ? kClientOk : kClientParseFailed;
  const XmlNode* answer = parsed ? document.BodyElement() : nullptr;
  // The response element may lie in either namespace, whatever portNamespace says about the
  // request. A 202 that does carry a body is checked here like a 200.
  const bool known = answer && document.Name(*answer) == info.response &&
                     (document.Uri(*answer) == ns.method || document.Uri(*answer) == ns.port);
  return known && readResults(SoapDecoder(document, budget), *answer) ? kClientOk : kClientParseFailed;
}

// ---- the operations ------------------------------------------------------------------

HRESULT PBXProxy::Initialize(const char16_t* user, const char16_t* appl, bool v, bool v501, int32_t* session,
                             int32_t* key) {
  // Results go into locals first and reach the caller only on kSoapOk. If the return value is read
  // but the key is not, neither out-parameter changes. The other operations with results follow
  // the same pattern, and their out-pointers must be valid because they are written unchecked.
  int32_t gotSession = 0;
  int32_t gotKey = 0;
  const HRESULT hr = Invoke(
      Operation::Initialize,
      [&](SoapRequestWriter& w) {
        w.String("user", user);
        w.String("appl", appl);
        w.Bool("v", v);
        w.Bool("v501", v501);
      },
      [&](const SoapDecoder& d, const XmlNode& r) {
        return d.Int(d.Child(r, "return"), gotSession) && d.Int(d.Child(r, "key"), gotKey);
      });
  if (hr == kSoapOk) {
    *session = gotSession;
    *key = gotKey;
  }
  return hr;
}

// Pass &NoResults itself, not a lambda that does the same: ReadAnswer recognises operations
// without results by that type and accepts an empty 202 only for them.
HRESULT PBXProxy::End(int32_t session) {
  return Invoke(
      Operation::End, [&](SoapRequestWriter& w) { w.Int("session", session); }, &NoResults);
}

HRESULT PBXProxy::Echo(int32_t session, int32_t key, int32_t* result) {
  int32_t got = 0;
  const HRESULT hr = Invoke(
      Operation::Echo,
      [&](SoapRequestWriter& w) {
        w.Int("session", session);
        w.Int("key", key);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Int(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *result = got;
  return hr;
}

HRESULT PBXProxy::Version(VersionInfo* version) {
  VersionInfo got;
  const HRESULT hr = Invoke(
      Operation::Version, [](SoapRequestWriter&) {},
      [&](const SoapDecoder& d, const XmlNode& r) {
        // The reads are chained, so the first field that fails ends the chain and the whole call
        // fails; no partly filled version is handed out.
        return d.Int(d.Child(r, "WSDLVersion"), got.wsdlVersion) &&
               d.String(d.Child(r, "GatekeeperID"), got.gatekeeperId) &&
               d.String(d.Child(r, "Location"), got.location) &&
               d.String(d.Child(r, "FirmwareVersion"), got.firmwareVersion) &&
               d.String(d.Child(r, "SerialNumber"), got.serialNumber);
      });
  if (hr == kSoapOk) *version = std::move(got);
  return hr;
}

HRESULT PBXProxy::UserInitialize(int32_t session, const char16_t* user, bool xfer, int32_t* userHandle) {
  int32_t got = 0;
  const HRESULT hr = Invoke(
      Operation::UserInitialize,
      [&](SoapRequestWriter& w) {
        w.Int("session", session);
        w.String("user", user);
        w.Bool("xfer", xfer);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Int(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *userHandle = got;
  return hr;
}

// Its table row is the only one with a fixed SOAPAction, so changing the namespaces alters the
// request element but not this header.
HRESULT PBXProxy::UserEnd(int32_t user) {
  return Invoke(
      Operation::UserEnd, [&](SoapRequestWriter& w) { w.Int("user", user); }, &NoResults);
}

HRESULT PBXProxy::UserCall(int32_t user, const char16_t* cn, const char16_t* e164, const char16_t* h323,
                           int32_t reg, int32_t* call) {
  int32_t got = 0;
  const HRESULT hr = Invoke(
      Operation::UserCall,
      [&](SoapRequestWriter& w) {
        w.Int("user", user);
        w.String("cn", cn);
        w.String("e164", e164);
        w.String("h323", h323);
        w.Int("reg", reg);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Int(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *call = got;
  return hr;
}

// kSoapOk means that the PBX acknowledged the request with the expected response element or an
// empty 202; no further result is read.
HRESULT PBXProxy::UserClear(int32_t call, int32_t cause) {
  return Invoke(
      Operation::UserClear,
      [&](SoapRequestWriter& w) {
        w.Int("call", call);
        w.Int("cause", cause);
      },
      &NoResults);
}

HRESULT PBXProxy::UserConnect(int32_t call) {
  return Invoke(
      Operation::UserConnect, [&](SoapRequestWriter& w) { w.Int("call", call); }, &NoResults);
}

HRESULT PBXProxy::UserPickup(int32_t user, const char16_t* cn, int32_t call, const char16_t* group, int32_t reg,
                             int32_t* newCall) {
  int32_t got = 0;
  const HRESULT hr = Invoke(
      Operation::UserPickup,
      [&](SoapRequestWriter& w) {
        w.Int("user", user);
        w.String("cn", cn);
        w.Int("call", call);
        w.String("group", group);
        w.Int("reg", reg);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Int(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *newCall = got;
  return hr;
}

// Two answers come back: the HRESULT says whether the exchange worked, *result what the PBX
// replied. kSoapOk with *result false is possible.
HRESULT PBXProxy::UserRedirect(int32_t call, const char16_t* cn, const char16_t* e164, const char16_t* h323,
                               bool* result) {
  bool got = false;
  const HRESULT hr = Invoke(
      Operation::UserRedirect,
      [&](SoapRequestWriter& w) {
        w.Int("call", call);
        w.String("cn", cn);
        w.String("e164", e164);
        w.String("h323", h323);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Bool(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *result = got;
  return hr;
}

HRESULT PBXProxy::UserTransfer(int32_t a, int32_t b) {
  return Invoke(
      Operation::UserTransfer,
      [&](SoapRequestWriter& w) {
        w.Int("a", a);
        w.Int("b", b);
      },
      &NoResults);
}

HRESULT PBXProxy::UserHold(int32_t call) {
  return Invoke(
      Operation::UserHold, [&](SoapRequestWriter& w) { w.Int("call", call); }, &NoResults);
}

HRESULT PBXProxy::UserRetrieve(int32_t call) {
  return Invoke(
      Operation::UserRetrieve, [&](SoapRequestWriter& w) { w.Int("call", call); }, &NoResults);
}

// The xml travels as an ordinary string parameter, and the reply is handed back as text without
// being interpreted here.
HRESULT PBXProxy::Admin(const char16_t* xml, Text* result) {
  Text got;
  const HRESULT hr = Invoke(
      Operation::Admin, [&](SoapRequestWriter& w) { w.String("xml", xml); },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.String(d.Child(r, "return"), got); });
  if (hr == kSoapOk) *result = std::move(got);
  return hr;
}

// Here h323 comes before e164, the reverse of UserCall and UserRedirect. All are plain string
// pointers, so the compiler does not notice swapped arguments.
HRESULT PBXProxy::FindUser(const char16_t* v501, const char16_t* cn, const char16_t* h323, const char16_t* e164,
                           int32_t count, int32_t next, std::vector<UserInfo>* users) {
  std::vector<UserInfo> got;
  const HRESULT hr = Invoke(
      Operation::FindUser,
      [&](SoapRequestWriter& w) {
        w.String("v501", v501);
        w.String("cn", cn);
        w.String("h323", h323);
        w.String("e164", e164);
        w.Int("count", count);
        w.Int("next", next);
      },
      [&](const SoapDecoder& d, const XmlNode& r) { return d.Array(d.Child(r, "return"), got); });
  // Replaces the caller's list instead of adding to it; a caller fetching several portions has to
  // collect them itself.
  if (hr == kSoapOk) *users = std::move(got);
  return hr;
}

HRESULT PBXProxy::Poll(int32_t session, AnyInfo* result) {
  AnyInfo got;
  const HRESULT hr = Invoke(
      Operation::Poll, [&](SoapRequestWriter& w) { w.Int("session", session); },
      [&](const SoapDecoder& d, const XmlNode& r) {
        const XmlNode* answer = d.Child(r, "return");
        // An answer without a return element is accepted: got keeps its initial state, and the
        // call succeeds and overwrites *result with it. An element that is there but cannot be
        // read still fails the call.
        return !answer || d.Read(*answer, got);
      });
  if (hr == kSoapOk) *result = std::move(got);
  return hr;
}

}  // namespace pbxsoap
