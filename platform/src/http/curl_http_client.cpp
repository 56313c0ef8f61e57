// HttpClient over libcurl's easy interface: one easy handle per client object, so the handle's
// connection cache gives the persistent connection, and a connection the server has closed is
// replaced by curl itself on the next request.
//
// Credentials never reach curl: the client makes the Basic authorization line itself, in memory
// kept out of crash dumps, and hands curl a header node that points there. curl still copies the
// line into the request it builds; its frees and reallocations wipe every block they give back,
// so no copy stays behind in freed memory.
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "basic_authorization.h"
#include "http_text.h"
#include "platform/http_client.h"
#include "platform/secret_text.h"

namespace platform {
namespace {

// An answer's buffer is kept for the next answer up to this size. A larger one (a PBX's whole
// user list at start-up, megabytes for thousands of users) is given back with the next exchange
// rather than held for the life of the connection. A busy PBX's poll answers (about 1.4 MB for
// 1,000 call records) stay below it: given back after every poll, each answer's buffer was
// mapped and faulted in again, and the heap trim made the records' own allocations fault too.
constexpr size_t kKeptBodyCapacity = size_t{4} << 20;

// Frees a large answer buffer and hands the memory back to the system, as Windows' heap does
// with a block of that size. The C library would keep it: its threshold for mapping a block
// on its own rises with every such block freed, and the free space stays in the heap.
void ReleaseLargeBody(std::string& body) {
  std::string().swap(body);
  malloc_trim(0);
}

void WipingFree(void* block) {
  if (!block) return;
  explicit_bzero(block, malloc_usable_size(block));
  std::free(block);
}

// Never moves a block by the C library's realloc, which would free the old one unwiped.
void* WipingRealloc(void* block, size_t size) {
  if (!block) return std::malloc(size);
  const size_t usable = malloc_usable_size(block);
  if (size <= usable) return block;
  void* moved = std::malloc(size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, usable);
  WipingFree(block);
  return moved;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &std::malloc, &WipingFree, &WipingRealloc, &strdup, &std::calloc);
  });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && http_detail::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The header lines of a request as curl takes them: nodes that point into one text the client
// keeps, so that a request allocates nothing for its headers (curl only reads the list, and
// every block it would have allocated was wiped again when freed). The first node may be the
// caller's own (its text kept elsewhere): it leads the list.
class HeaderLines {
 public:
  // Throws std::bad_alloc when memory runs out.
  void Build(std::span<const HttpHeader> headers, curl_slist* own) {
    text_.clear();
    starts_.clear();
    bool hasContentType = false;
    for (const HttpHeader& h : headers) {
      hasContentType = hasContentType || http_detail::EqualsNoCase(h.name, "content-type");
      Line({h.name, ": ", h.value});
    }
    // No "Expect: 100-continue" round trip, and no form content type unless the caller set one.
    Line({"Expect:"});
    if (!hasContentType) Line({"Content-Type:"});
    // The text is complete: the nodes may point into it now.
    nodes_.clear();
    for (const size_t start : starts_) nodes_.push_back(curl_slist{text_.data() + start, nullptr});
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].next = &nodes_[i + 1];
    head_ = nodes_.empty() ? nullptr : nodes_.data();
    if (own) {
      own->next = head_;
      head_ = own;
    }
  }
  curl_slist* get() const { return head_; }

 private:
  // A line ends at its first zero, as curl reads it (a zero inside a value ends the line there,
  // never starts another).
  void Line(std::initializer_list<std::string_view> parts) {
    starts_.push_back(text_.size());
    for (const std::string_view part : parts) text_.append(part);
    text_.push_back('\0');
  }

  std::string text_;  // the lines, each followed by a zero
  std::vector<size_t> starts_;
  std::vector<curl_slist> nodes_;
  curl_slist* head_ = nullptr;
};

HttpError ErrorOf(CURLcode code, bool tooLarge) {
  switch (code) {
    case CURLE_OK:
      return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return HttpError::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return HttpError::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_SEND_ERROR:
      return HttpError::SendFailed;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return HttpError::ResponseCutOff;
    case CURLE_WRITE_ERROR:
      return tooLarge ? HttpError::BadResponse : HttpError::Failed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::BadResponse;
    default:
      return HttpError::Failed;
  }
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Why a request cannot go out, or null. A line break in a header would smuggle in headers of its
// own; a time-out of 0 would mean none to curl, and every exchange must be bounded.
const char* Unusable(const HttpRequest& request) {
  if (!StartsWithNoCase(request.url, "http://") && !StartsWithNoCase(request.url, "https://")) {
    return "not an http URL";
  }
  if (request.timeoutMs == 0) return "no time-out";
  for (const HttpHeader& h : request.headers) {
    if (h.name.empty() || HasLineBreak(h.name) || HasLineBreak(h.value)) return "malformed header";
  }
  if (request.basicAuth && (HasLineBreak(request.basicAuth->user) || HasLineBreak(request.basicAuth->password))) {
    return "malformed credentials";
  }
  return nullptr;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() : handle_(NewHandle()) {}
  ~CurlHttpClient() override { curl_easy_cleanup(handle_); }
  bool usable() const { return handle_ != nullptr; }

  const HttpExchange& Post(const HttpRequest& request) override;
  const HttpExchange& Last() const override { return last_; }
  void Disconnect() override;

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  // Makes room for the whole answer when its length is announced (up to the caller's bound), so
  // that a large one is not copied at every doubling of the buffer.
  void ReserveAnnouncedBody();

  CURL* NewHandle();

  void BeginExchange(const HttpRequest& request);
  bool SetOptions(const HttpRequest& request);
  void FinishExchange(CURLcode code, const HttpRequest& request);
  void Fail(HttpError error, std::string text);

  char errorBuffer_[CURL_ERROR_SIZE] = {};
  SecretBytes authorization_;  // the Authorization line of the request under way
  curl_slist authorizationNode_{};
  HeaderLines headers_;
  HttpExchange last_;
  size_t maxBody_ = 0;
  bool tooLarge_ = false;
  CURL* handle_;  // last: its options point at the members above
};

size_t CurlHttpClient::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<CurlHttpClient*>(self);
  const size_t bytes = size * count;
  std::string& body = client->last_.body;
  if (bytes > client->maxBody_ - std::min(client->maxBody_, body.size())) {
    client->tooLarge_ = true;
    return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  }
  if (body.empty()) client->ReserveAnnouncedBody();
  body.append(data, bytes);
  return bytes;
}

void CurlHttpClient::ReserveAnnouncedBody() {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced <= 0) return;
  // The peer's figure is only a hint: never more than the caller accepts, and the body is still
  // checked against that bound as it arrives.
  const size_t bytes = std::min(static_cast<size_t>(announced), maxBody_);
  if (bytes <= last_.body.capacity()) return;
  try {
    last_.body.reserve(bytes);
  } catch (const std::bad_alloc&) {
    // The body grows as it comes instead.
  }
}

size_t CurlHttpClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<CurlHttpClient*>(self);
  const std::string_view line(data, size * count);
  // A new status line starts a new header block (after a 1xx answer or curl's own retry on a
  // fresh connection); only the final block is kept.
  if (StartsWithNoCase(line, "http/")) client->last_.headers.clear();
  client->last_.headers.append(line);
  return line.size();
}

void CurlHttpClient::BeginExchange(const HttpRequest& request) {
  last_.error = HttpError::None;
  last_.status = 0;
  last_.requestSent = false;
  if (last_.body.capacity() > kKeptBodyCapacity)
    ReleaseLargeBody(last_.body);
  else
    last_.body.clear();  // keeps its capacity for the next answer
  last_.headers.clear();
  last_.errorText.clear();
  maxBody_ = request.maxResponseBytes;
  tooLarge_ = false;
  errorBuffer_[0] = '\0';
}

void CurlHttpClient::Fail(HttpError error, std::string text) {
  last_.error = error;
  last_.errorText = std::move(text);
}

bool CurlHttpClient::SetOptions(const HttpRequest& request) {
  const std::string url(request.url);
  const char* body = request.body.empty() ? "" : request.body.data();
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());  // curl keeps its own copy
  curl_easy_setopt(handle_, CURLOPT_POST, 1L);
  curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutMs));
  try {
    if (request.basicAuth) {
      http_detail::MakeBasicAuthorization(request.basicAuth->user, request.basicAuth->password, authorization_);
      authorizationNode_.data = const_cast<char*>(authorization_.c_str());
    }
    headers_.Build(request.headers, request.basicAuth ? &authorizationNode_ : nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_.get());
  return true;
}

void CurlHttpClient::FinishExchange(CURLcode code, const HttpRequest& request) {
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  last_.status = static_cast<int>(status);
  long requestBytes = 0;
  curl_off_t bodyBytesSent = 0;
  curl_easy_getinfo(handle_, CURLINFO_REQUEST_SIZE, &requestBytes);
  curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &bodyBytesSent);
  last_.requestSent = last_.status != 0 ||
                      (requestBytes > 0 && bodyBytesSent == static_cast<curl_off_t>(request.body.size()));
  last_.error = ErrorOf(code, tooLarge_);
  if (code != CURLE_OK) {
    last_.errorText = tooLarge_ ? "response body too large"
                                : (errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code));
  }
}

const HttpExchange& CurlHttpClient::Post(const HttpRequest& request) {
  BeginExchange(request);
  if (const char* problem = Unusable(request)) {
    Fail(HttpError::BadRequest, problem);
    return last_;
  }
  if (!SetOptions(request)) {
    Fail(HttpError::Failed, "out of memory");
    return last_;
  }
  const CURLcode code = curl_easy_perform(handle_);
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);  // the lines are rebuilt for the next request
  authorizationNode_.next = nullptr;
  authorization_.Wipe();
  FinishExchange(code, request);
  return last_;
}

// A handle with the options that stay the same for every request, or null.
CURL* CurlHttpClient::NewHandle() {
  CURL* handle = curl_easy_init();
  if (!handle) return nullptr;
  const bool ok =
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&  // never the environment's proxy
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer_) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, this) == CURLE_OK;
  if (!ok) {
    curl_easy_cleanup(handle);
    return nullptr;
  }
  return handle;
}

// Closing the cached connection takes a fresh handle.
void CurlHttpClient::Disconnect() {
  if (CURL* fresh = NewHandle()) {
    curl_easy_cleanup(handle_);
    handle_ = fresh;
  }
}

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Create() {
  InitCurlOnce();
  auto client = std::make_unique<CurlHttpClient>();
  if (!client->usable()) return nullptr;
  return client;
}

}  // namespace platform
