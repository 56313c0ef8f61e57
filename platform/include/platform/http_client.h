// HTTP/1.1 client: POST requests over one persistent connection per client object.
//
// One client object is one connection to one server: the connection stays open between
// requests and is reused; when the server has closed it in the meantime, the next request
// opens a new one without the caller noticing. A client object is used by one thread at a
// time (the PBX access library leases one per link); different objects run in parallel.
//
// Every exchange is bounded by its own time-out. The result tells apart what the SOAP layer
// must tell apart: no connection, a request that could not be sent, a time-out, an answer that
// broke off, an answer that was not HTTP, and a complete answer (with any status code).
// Nothing here throws.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// One request header line, "name: value".
struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

// Basic authentication, sent with the request (an empty user is sent as such), in UTF-8. The
// client makes the Authorization header itself in memory kept out of crash dumps and wipes it
// after the exchange; the HTTP library never sees the password. Where the password must stay
// out of dumps, the caller keeps it there too (SecretBytes, platform/secret_text.h).
struct HttpBasicAuth {
  std::string_view user;
  std::string_view password;
};

// One POST. The views must stay valid for the duration of the call.
struct HttpRequest {
  std::string_view url;                    // "http://host:port/path"
  std::span<const HttpHeader> headers;     // extra headers (Content-Type, SOAPAction, Accept, ...)
  std::string_view body;
  std::optional<HttpBasicAuth> basicAuth;  // none: no Authorization header
  DWORD timeoutMs = 15000;                 // the whole exchange: connect, send and receive
  size_t maxResponseBytes = 16u << 20;     // a longer body is refused (HttpError::BadResponse)
};

enum class HttpError {
  None,           // a complete response arrived; see status
  BadRequest,     // the URL or the request cannot be used (not http(s), malformed)
  ConnectFailed,  // no connection: refused, unreachable, name not resolved
  SendFailed,     // the connection broke while the request was being sent
  Timeout,        // the exchange did not end within the time-out
  ResponseCutOff, // the connection broke or ended before the whole response had arrived
  BadResponse,    // what came back is not a valid HTTP response, or is too long
  Failed,         // anything else (out of memory, a fault of the HTTP library)
};

// A short English name of the error ("connect failed", "timeout", ...), for traces.
std::string_view HttpErrorName(HttpError error);

// The outcome of the last exchange of a client.
struct HttpExchange {
  HttpError error = HttpError::None;
  int status = 0;            // HTTP status code; 0 when no status line arrived
  bool requestSent = false;  // the whole request went out (so a lost answer was a lost answer)
  std::string body;          // the response body, as far as it arrived
  std::string headers;       // the response header block as received (status line included)
  std::string errorText;     // what went wrong, for traces; empty on success

  bool Complete() const { return error == HttpError::None; }
  // The value of the first response header of this name (case-insensitive), without the
  // surrounding blanks.
  std::optional<std::string_view> Header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // A new client with no connection yet; null only when the HTTP library cannot start.
  static std::unique_ptr<HttpClient> Create();

  // Sends one POST and waits for the whole answer or the time-out. The returned exchange is the
  // client's last exchange, valid until the next call on this client.
  virtual const HttpExchange& Post(const HttpRequest& request) = 0;
  virtual const HttpExchange& Last() const = 0;

  // Closes the connection; the next request opens a new one.
  virtual void Disconnect() = 0;
};

}  // namespace platform

using platform::HttpBasicAuth;
using platform::HttpClient;
using platform::HttpError;
using platform::HttpErrorName;
using platform::HttpExchange;
using platform::HttpHeader;
using platform::HttpRequest;
