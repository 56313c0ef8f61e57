/*
 * Carries out the PBX operations as SOAP calls over pooled links. An operation leases a link from
 * pool_, puts one proxy call into a lambda and passes it to Frame, which traces it and reduces the
 * outcome to true or false; results come back through variables the lambda captures. Initialize
 * stores the session and key that Echo sends later. settingsLock_ guards the settings and the
 * texts Version stores, whereas session_ and key_ are used without it. Setup has to run before a
 * proxy is created, because the factory reads the URL at that moment.
 */
#include "pbx_impl.h"

#include <algorithm>
#include <new>

#include "password_mask.h"
#include "pbx_trace.h"
#include "platform/format.h"

using pbxsoap::kSoapOk;
using pbxsoap::PBXProxy;
using pbxtrace::Trace;

namespace {

constexpr size_t kArgumentTextMax = 4094;
constexpr char16_t kTraceOff[] = u"<trace-off/>";

// Shortens only what the trace shows. The proxy call takes its arguments separately, so a command
// of 5000 characters is still sent whole.
std::u16string Arguments(std::u16string text) {
  if (text.size() > kArgumentTextMax) text.resize(kArgumentTextMax);
  return text;
}

bool AllDigits(std::u16string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Whether the host text names its port itself ("pbx:8080", "[::1]:8080").
bool HostHasPort(std::u16string_view host) {
  if (host.starts_with(u'[')) {
    const size_t close = host.find(u']');
    return close != std::u16string_view::npos && close + 1 < host.size() && host[close + 1] == u':' &&
           AllDigits(host.substr(close + 2));
  }
  // A single colon followed by digits marks a port, as in "pbx:8080". "::1" has a second colon and
  // therefore counts as an address without a port.
  const size_t colon = host.find(u':');
  return colon != std::u16string_view::npos && host.find(u':', colon + 1) == std::u16string_view::npos &&
         AllDigits(host.substr(colon + 1));
}

}  // namespace

// A port inside the host text wins over the argument: "pbx:8080" is used as it stands, while "pbx"
// and "[::1]" get the argument appended. "::1" is put in brackets first, since its own colons
// would otherwise run into the one before the port.
std::u16string PBXEndpointUrl(std::u16string_view host, UINT port) {
  std::u16string url;
  if (HostHasPort(host))
    url = platform::FormatW(u"http://%s/PBX0/user.soap", host);
  else if (std::count(host.begin(), host.end(), u':') >= 2 && !host.starts_with(u'['))
    url = platform::FormatW(u"http://[%s]:%u/PBX0/user.soap", host, port);  // a bare IPv6 address
  else
    url = platform::FormatW(u"http://%s:%u/PBX0/user.soap", host, port);
  if (url.size() > PBXImpl::kUrlMax) url.resize(PBXImpl::kUrlMax);
  return url;
}

// Tracing is installed before the object exists, so its first operation is traced already. The
// result is null when there is no memory for the object.
PBX* PBX::createPBX(PBXTraceFunction trace, DWORD mask, PBXTraceEnabledFunction enabled,
                    PBXTraceArgsFunction traceArgs) {
  pbxtrace::Install(trace, mask, enabled, traceArgs);
  return new (std::nothrow) PBXImpl();
}

PBXImpl::PBXImpl() : PBXImpl([] { return platform::HttpClient::Create(); }) {}

PBXImpl::PBXImpl(HttpFactory makeHttp) : makeHttp_(std::move(makeHttp)), makeProxy_(MakeProxyFactory()) {}

// End needs the pool, the proxy factory and the settings, which are still alive here because
// members are destroyed only after this body.
PBXImpl::~PBXImpl() {
  if (session_.load() != 0) End();
}

// ---- settings and answers to the HTTP layer ---------------------------------------------

bool PBXImpl::Setup(std::u16string_view user, std::u16string_view password, std::u16string_view host, UINT port,
                    std::u16string_view application) {
  // An overlong credential is stored as empty rather than cut, and the other settings are stored
  // all the same. A false result therefore does not mean that nothing changed.
  const bool userFits = user.size() <= kCredentialMax;
  const bool passwordFits = password.size() <= kCredentialMax;
  std::lock_guard<std::mutex> lock(settingsLock_);
  url_ = PBXEndpointUrl(host, port);
  application_ = application;
  user_ = userFits ? std::u16string(user) : std::u16string();
  password_.Assign(passwordFits ? password : std::u16string_view());
  // A credential that cannot be kept would only show as a refused login much later.
  return userFits && passwordFits;
}

std::u16string PBXImpl::Url() const {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return url_;
}

bool PBXImpl::AnswerCredential(std::u16string_view text, LPWSTR buffer, DWORD* size) {
  // Sizes are in bytes and include the terminator: "abc" needs 2 * (3 + 1) = 8. A refused request
  // leaves both the buffer and *size as they were; on success *size becomes the bytes used.
  const DWORD needed = static_cast<DWORD>(2 * (text.size() + 1));
  if (!buffer || !size || *size < needed) return false;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  *size = needed;
  return true;
}

bool PBXImpl::GetUsername(LPWSTR buffer, DWORD* size) {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return AnswerCredential(user_, buffer, size);
}

bool PBXImpl::GetPassword(LPWSTR buffer, DWORD* size) {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return AnswerCredential(password_.View(), buffer, size);
}

// The domain is an empty text, so a buffer of 2 bytes, just the terminator, is enough. It needs no
// lock because it reads no setting.
bool PBXImpl::GetDomain(LPWSTR buffer, DWORD* size) { return AnswerCredential(std::u16string_view(), buffer, size); }

PBXLinkPool::ProxyFactory PBXImpl::MakeProxyFactory() {
  // The factory captures this object, which must outlive it and stay at its address. Url() takes
  // settingsLock_, which is not recursive, so the factory must not run while its caller holds that
  // lock.
  return [this]() -> std::unique_ptr<PBXProxy> {
    try {
      std::unique_ptr<platform::HttpClient> http = makeHttp_();
      if (!http) return nullptr;
      auto proxy = std::make_unique<PBXProxy>(std::move(http));
      proxy->SetUrl(Url());
      proxy->SetBasicAuth(this);
      return proxy;
    } catch (const std::bad_alloc&) {
      return nullptr;  // the link stays without a proxy; the operation reports it
    }
  };
}

// ---- the operation frame ----------------------------------------------------------------

bool PBXImpl::Frame(PBXLinkLease& lease, const char16_t* name, const std::u16string& arguments,
                    const OperationCall& call) {
  // A link can lack a proxy when the factory gave null. The operation then fails without reaching
  // the network, and callers that look at the proxy afterwards have to test it for null again.
  PBXProxy* proxy = lease.Proxy();
  if (!proxy) {
    Trace(pbxtrace::kOperations, u"SOAP:: disabled");
    return false;
  }
  const int link = lease.Index();
  // Clearing first makes sure that the error Echo and Poll read after a failure, to decide on a
  // retry, belongs to this call.
  proxy->ClearClientError();
  Trace(pbxtrace::kOperations, u"SOAP::%d:%s(%s): calling...", link, name, arguments);
  DWORD shown = 0;
  // The lambda fills shown just for the trace line below; the caller gets the real result through
  // its own captured variable.
  if (call(*proxy, shown) != kSoapOk) {
    Trace(pbxtrace::kWarnings, u"SOAP::%d:%s: FAILED(%d, http%d)", link, name, proxy->ClientError(),
          proxy->HttpStatus());
    // The check comes first because the arguments are built before Trace is entered: without it
    // the body would be copied and masked even with warnings off.
    if (pbxtrace::Enabled(pbxtrace::kWarnings))
      Trace(pbxtrace::kWarnings, u"SOAP::%d:response(%S)", link,
            pbxsoap::HidePasswords(pbxtrace::ShownPart(proxy->ResponseBody())));
    return false;
  }
  Trace(pbxtrace::kOperations, u"SOAP::%d:%s: OK(ret=0x%lx)", link, name, shown);
  return true;
}

// ---- session ----------------------------------------------------------------------------

bool PBXImpl::Initialize(LPCWSTR user) {
  std::u16string application;
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    // Copied in a scope of its own, so the lock is free again before a link is leased and the
    // network call starts.
    application = application_;
  }
  PBXLinkLease lease(pool_, makeProxy_);
  int32_t session = 0;
  int32_t key = 0;
  const bool ok = Frame(lease, u"Initialize", Arguments(platform::FormatW(u"user=(%s) appl=(%s)", user, application)),
                        [&](PBXProxy& p, DWORD& shown) {
                          const HRESULT hr = p.Initialize(user, application.c_str(), true, true, &session, &key);
                          shown = static_cast<DWORD>(session);
                          return hr;
                        });
  if (ok) {
    // The key goes in before the session. Echo loads them the other way round, so once it sees the
    // new session it does not pair it with the previous key.
    key_.store(key);
    session_.store(session);
  } else {
    session_.store(0);
  }
  // A failed call has stored 0 and gives false, as does an answer without a positive session.
  return session_.load() > 0;
}

bool PBXImpl::End() {
  PBXLinkLease lease(pool_, makeProxy_);
  const int32_t session = session_.load();
  // Without a session there is nothing to end, which counts as success. After a failed call
  // session_ keeps its value, so End can be called again.
  if (session == 0) return true;
  const bool ok = Frame(lease, u"End", Arguments(platform::FormatW(u"session=0x%d", session)),
                        [&](PBXProxy& p, DWORD&) { return p.End(session); });
  if (ok) {
    session_.store(0);
    key_.store(0);
  }
  return session_.load() == 0;
}

// Forgets the session locally without telling the PBX. Poll answers still being dispatched are
// held back from the sink while the pool reports itself locked.
void PBXImpl::Reset() {
  session_.store(0);
  key_.store(0);
  pool_.Reset();
}

bool PBXImpl::Echo(bool retry) {
  PBXLinkLease lease(pool_, makeProxy_);
  // Both values are read once, so the trace, the request and the comparison with the answer use
  // the same session even if another thread resets it meanwhile.
  const int32_t session = session_.load();
  const int32_t key = key_.load();
  int32_t answer = 0;
  if (Frame(lease, u"Echo", Arguments(platform::FormatW(u"session=%x key=%x", session, key)),
            [&](PBXProxy& p, DWORD& shown) {
              const HRESULT hr = p.Echo(session, key, &answer);
              shown = static_cast<DWORD>(answer);
              return hr;
            }))
    return session != 0 && answer == session;  // without a session nothing is kept alive
  PBXProxy* proxy = lease.Proxy();
  // Errors up to that limit leave the link usable, so a repeat on a new connection is not tried.
  // The second attempt passes retry as false, which limits Echo to two requests.
  if (!retry || !proxy || proxy->ClientError() <= pbxsoap::kLastClientErrorWithLinkIntact) return false;
  // The answer was lost or garbled: tell the PBX to stop tracing (on another link, while this
  // one is still held), then try once more on a fresh connection.
  SendTraceOff();
  lease.Drop();
  return Echo(false);
}

// Answer and failure are both ignored, as this is only a courtesy before a retry. Admin never
// retries by itself, so no recursion can start here.
void PBXImpl::SendTraceOff() {
  std::u16string ignored;
  Admin(kTraceOff, ignored);
}

int PBXImpl::Version() {
  PBXLinkLease lease(pool_, makeProxy_);
  pbxsoap::VersionInfo version;
  if (!Frame(lease, u"Version", std::u16string(), [&](PBXProxy& p, DWORD& shown) {
        const HRESULT hr = p.Version(&version);
        shown = static_cast<DWORD>(version.wsdlVersion);
        return hr;
      }))
    return 0;
  // Taken only after the answer has arrived, so that readers of the settings do not wait for the
  // network.
  std::lock_guard<std::mutex> lock(settingsLock_);
  // A text the PBX left out keeps what an earlier Version stored.
  if (version.gatekeeperId) gatekeeperId_ = *version.gatekeeperId;
  if (version.location) location_ = *version.location;
  if (version.firmwareVersion) firmwareVersion_ = *version.firmwareVersion;
  if (version.serialNumber) serialNumber_ = *version.serialNumber;
  return version.wsdlVersion;
}

// Nothing in the library records a stored version; the PBX's answer is asked for each time.
int PBXImpl::StoredVersion() { return 0; }

std::u16string PBXImpl::GatekeeperID() {
  // A copy is returned under the lock, since a Version call on another thread may replace the text
  // at any time. The three getters below work the same way.
  std::lock_guard<std::mutex> lock(settingsLock_);
  return gatekeeperId_;
}

std::u16string PBXImpl::Location() {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return location_;
}

std::u16string PBXImpl::FirmwareVersion() {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return firmwareVersion_;
}

std::u16string PBXImpl::SerialNumber() {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return serialNumber_;
}

bool PBXImpl::Admin(std::u16string_view xml, std::u16string& response) {
  PBXLinkLease lease(pool_, makeProxy_);
  // The view need not end in a terminator, but the proxy is given a plain pointer, hence the copy.
  // It is sent unmasked; only the traced text passes through HidePasswords.
  const std::u16string command(xml);
  pbxsoap::Text answer;
  if (!Frame(lease, u"Admin", Arguments(platform::FormatW(u"xml=%s", pbxsoap::HidePasswords(command))),
             [&](PBXProxy& p, DWORD&) { return p.Admin(command.c_str(), &answer); }))
    return false;
  // Reached only on success: a failed call leaves the caller's response untouched, whereas an
  // answer without text empties it.
  response = answer.value_or(std::u16string());
  if (pbxtrace::Enabled(pbxtrace::kOperations))
    Trace(pbxtrace::kOperations, u"SOAP::%d:Admin:response:%s", lease.Index(), pbxsoap::HidePasswords(response));
  return true;
}

// ---- user operations --------------------------------------------------------------------

int PBXImpl::UserInitialize(LPCWSTR user) {
  PBXLinkLease lease(pool_, makeProxy_);
  const int32_t session = session_.load();
  int32_t handle = 0;
  const bool ok = Frame(lease, u"UserInitialize",
                        Arguments(platform::FormatW(u"session=0x%x, user='%s', xfer=false", session, user)),
                        [&](PBXProxy& p, DWORD& shown) {
                          const HRESULT hr = p.UserInitialize(session, user, false, &handle);
                          shown = static_cast<DWORD>(handle);
                          return hr;
                        });
  // The handle counts only if Frame succeeded, so 0 stands for failure. UserCall and UserPickup
  // report their results the same way.
  return ok ? handle : 0;
}

bool PBXImpl::UserEnd(int user) {
  // The request carries the user handle alone; unlike UserInitialize, it does not send the
  // session.
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserEnd", Arguments(platform::FormatW(u"user=0x%x", user)),
               [&](PBXProxy& p, DWORD&) { return p.UserEnd(user); });
}

int PBXImpl::UserCall(int user, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) {
  PBXLinkLease lease(pool_, makeProxy_);
  int32_t call = 0;
  const bool ok = Frame(
      lease, u"UserCall",
      Arguments(platform::FormatW(u"user=0x%x, cn='%s', e164='%s', h323='%s'", user, cn, e164, h323)),
      [&](PBXProxy& p, DWORD& shown) {
        const HRESULT hr = p.UserCall(user, cn, e164, h323, 0, &call);
        shown = static_cast<DWORD>(call);
        return hr;
      });
  return ok ? call : 0;
}

bool PBXImpl::UserClear(int call, int cause) {
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserClear", Arguments(platform::FormatW(u"call=0x%x, cause=0x%x", call, cause)),
               [&](PBXProxy& p, DWORD&) { return p.UserClear(call, cause); });
}

bool PBXImpl::UserConnect(int call) {
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserConnect", Arguments(platform::FormatW(u"call=0x%x", call)),
               [&](PBXProxy& p, DWORD&) { return p.UserConnect(call); });
}

int PBXImpl::UserPickup(int user, LPCWSTR cn, int call, LPCWSTR group) {
  PBXLinkLease lease(pool_, makeProxy_);
  int32_t picked = 0;
  const bool ok = Frame(
      lease, u"UserPickup",
      Arguments(platform::FormatW(u"user=0x%x, cn=%s, call=0x%x, group=%s", user, cn, call, group)),
      [&](PBXProxy& p, DWORD& shown) {
        const HRESULT hr = p.UserPickup(user, cn, call, group, 0, &picked);
        shown = static_cast<DWORD>(picked);
        return hr;
      });
  return ok ? picked : 0;
}

bool PBXImpl::UserRedirect(int call, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) {
  PBXLinkLease lease(pool_, makeProxy_);
  bool redirected = false;
  const bool ok = Frame(
      lease, u"UserRedirect",
      Arguments(platform::FormatW(u"call=0x%x, cn=%s, e164=%s, h323=%s", call, cn, e164, h323)),
      [&](PBXProxy& p, DWORD& shown) {
        const HRESULT hr = p.UserRedirect(call, cn, e164, h323, &redirected);
        shown = redirected ? 1 : 0;
        return hr;
      });
  // Two conditions: the call may succeed while the PBX reports that it did not redirect. The trace
  // then shows OK(ret=0x0), yet the result is false.
  return ok && redirected;
}

bool PBXImpl::UserTransfer(int a, int b) {
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserTransfer", Arguments(platform::FormatW(u"acall=0x%x, bcall=0x%x", a, b)),
               [&](PBXProxy& p, DWORD&) { return p.UserTransfer(a, b); });
}

bool PBXImpl::UserHold(int call) {
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserHold", Arguments(platform::FormatW(u"call=0x%x", call)),
               [&](PBXProxy& p, DWORD&) { return p.UserHold(call); });
}

// Like UserHold, it keeps no record of the call's state here; true means just that the request
// returned kSoapOk.
bool PBXImpl::UserRetrieve(int call) {
  PBXLinkLease lease(pool_, makeProxy_);
  return Frame(lease, u"UserRetrieve", Arguments(platform::FormatW(u"call=0x%x", call)),
               [&](PBXProxy& p, DWORD&) { return p.UserRetrieve(call); });
}
