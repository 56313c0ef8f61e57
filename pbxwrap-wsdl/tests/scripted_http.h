// Test support: an HTTP client that answers from a script instead of the network, and a trace
// function that keeps what the library traces.
#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pbx.h"
#include "pbx_namespaces.h"
#include "platform/format.h"
#include "platform/http_client.h"

namespace pbxtest {

// Stands in for the network and the trace output in tests of the library. Each client made by an
// HttpScript turns a posted request into a SeenRequest, records it and returns what the script's
// responder gives, so a test sets the responder first and reads the recorded requests afterwards.
// The free functions build the answers from the inside out, element, envelope, then exchange.
// Traces go to one process-wide list behind its own lock. Clients refer back to their script,
// which must outlive them.
struct SeenRequest {
  int client = 0;  // which client object sent it (one per link connection)
  std::string url;
  std::string operation;  // from the SOAPAction
  std::string soapAction;
  std::string contentType;
  std::string accept;
  std::string body;
  bool hasAuth = false;
  std::string user;
  std::string password;
  DWORD timeoutMs = 0;
};

// Answers every request through one responder; records what was sent.
class HttpScript {
 public:
  using Responder = std::function<platform::HttpExchange(const SeenRequest&)>;

  // Takes effect from the next request on; a request already being answered keeps the responder it
  // copied.
  void Answer(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
  }

  std::unique_ptr<platform::HttpClient> NewClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clients are numbered from 1 in the order they are made.
    return std::make_unique<Client>(*this, ++clients_);
  }

  // Forgets the requests seen so far (the clients made stay counted).
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

  // Returns a copy, so a test can walk it while other threads are still sending.
  std::vector<SeenRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Operations() const {
    std::vector<std::string> names;
    // Requests() takes the lock. Taking it here as well would deadlock, because the mutex is not
    // recursive.
    for (const SeenRequest& r : Requests()) names.push_back(r.operation);
    return names;
  }
  int ClientsMade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clients_;
  }

 private:
  class Client : public platform::HttpClient {
   public:
    Client(HttpScript& script, int id) : script_(script), id_(id) {}
    const platform::HttpExchange& Post(const platform::HttpRequest& request) override {
      // The exchange is kept in the client because Post returns a reference; it holds until the
      // next Post on the same client.
      last_ = script_.Handle(id_, request);
      return last_;
    }
    const platform::HttpExchange& Last() const override { return last_; }
    void Disconnect() override {}

   private:
    HttpScript& script_;
    int id_;
    platform::HttpExchange last_;
  };

  platform::HttpExchange Handle(int client, const platform::HttpRequest& request) {
    SeenRequest seen;
    seen.client = client;
    seen.url = request.url;
    seen.body = request.body;
    seen.timeoutMs = request.timeoutMs;
    // Names are compared exactly, case included; if a header is repeated, the last one wins.
    for (const platform::HttpHeader& h : request.headers) {
      if (h.name == "SOAPAction") seen.soapAction = h.value;
      if (h.name == "Content-Type") seen.contentType = h.value;
      if (h.name == "Accept") seen.accept = h.value;
    }
    const size_t hash = seen.soapAction.find('#');
    // Takes what follows the '#' without the last character, the closing quote. For "ns#Echo" with
    // its quotes, 9 characters with '#' at 3, it takes 4 characters from 4 on: Echo. Without a '#'
    // the operation stays empty.
    if (hash != std::string::npos) seen.operation = seen.soapAction.substr(hash + 1, seen.soapAction.size() - hash - 2);
    if (request.basicAuth) {
      seen.hasAuth = true;
      seen.user = request.basicAuth->user;
      seen.password = request.basicAuth->password;
    }
    Responder responder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(seen);
      // Copied under the lock but called outside it, so a responder may itself use the script and
      // several clients can be answered at once. The request is already recorded by then.
      responder = responder_;
    }
    return responder ? responder(seen) : platform::HttpExchange{};
  }

  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<SeenRequest> requests_;
  int clients_ = 0;
};

// ---- canned answers ------------------------------------------------------------------------

inline std::string Envelope(const std::string& bodyContent) {
  // The content goes in as it is, without escaping, and may use the soap, xsi and soapenc prefixes
  // declared here.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>" +
         bodyContent + "</soap:Body></soap:Envelope>";
}

// The answer element of an operation in the method namespace, holding `content`.
inline std::string ResponseElement(const std::string& operation, const std::string& content) {
  return "<m:" + operation + "Response xmlns:m=\"" + pbxsoap::kDefaultMethodNamespace + "\">" + content + "</m:" +
         operation + "Response>";
}

// A whole answer of an operation holding `content`.
inline std::string Response(const std::string& operation, const std::string& content) {
  return Envelope(ResponseElement(operation, content));
}

inline std::string FaultBody(const std::string& text) {
  // Only the body text; the HTTP status is chosen separately, in Answer.
  return Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text +
                  "</faultstring></soap:Fault>");
}

inline platform::HttpExchange Answer(int status, std::string body) {
  platform::HttpExchange exchange;
  exchange.status = status;
  // An answer implies that the request went out.
  exchange.requestSent = true;
  exchange.body = std::move(body);
  return exchange;
}

inline platform::HttpExchange Broken(platform::HttpError error, bool requestSent) {
  platform::HttpExchange exchange;
  exchange.error = error;
  // Tells a failure before the request left from one after it, when the PBX may already have acted
  // on it.
  exchange.requestSent = requestSent;
  return exchange;
}

// ---- traces --------------------------------------------------------------------------------

struct TraceLine {
  DWORD level;
  std::u16string text;
};

inline std::mutex& TraceLock() {
  // A static inside an inline function gives the whole program one lock, created on first use.
  // TraceLines works the same way, and its callers must hold this lock.
  static std::mutex lock;
  return lock;
}
inline std::vector<TraceLine>& TraceLines() {
  static std::vector<TraceLine> lines;
  return lines;
}

inline void CaptureTrace(DWORD level, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted before the lock is taken, so threads wait for each other only while a line is
  // appended.
  std::u16string text = platform::VFormatW(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(TraceLock());
  TraceLines().push_back({level, std::move(text)});
}

inline void ClearTraces() {
  std::lock_guard<std::mutex> lock(TraceLock());
  TraceLines().clear();
}

inline std::vector<TraceLine> Traces() {
  std::lock_guard<std::mutex> lock(TraceLock());
  return TraceLines();
}

// How many trace lines contain `part`.
inline size_t CountTraces(std::u16string_view part) {
  size_t count = 0;
  // Works on a copy of the list. A line counts once however often it contains the text, and an
  // empty text matches every line.
  for (const TraceLine& line : Traces())
    if (line.text.find(part) != std::u16string::npos) ++count;
  return count;
}

}  // namespace pbxtest
