// What the test PBX's tests send: hand-written SOAP requests, posted with the curl command line
// (so the server is checked against a client that shares nothing with it) or with an
// in-process HTTP client where many connections must be open at once.
#pragma once

#include <string>
#include <vector>

#include "testpbx/test_pbx.h"

namespace testpbx::testing {

// The request envelope around an operation element. `element` is the operation's XML with the
// prefix "m" for its namespace, e.g. "<m:Poll><session>5</session></m:Poll>".
std::string Envelope(const std::string& ns, const std::string& element);
std::string Action(const std::string& ns, const std::string& operation);

// Common requests in the default namespaces.
std::string InitializeBody(const std::string& user);
std::string PollBody(int session);
std::string EndBody(int session);
std::string EchoBody(int session, int key);
std::string VersionBody();
std::string FindUserBody(const std::string& cn, int count, int next);
std::string AdminBody(const std::string& command);
std::string UserInitializeBody(int session, const std::string& cn);
std::string UserEndBody(int handle);

// Call operations as the provider's client sends them: absent texts nil, an empty Info array.
std::string UserCallBody(int user, const Party& dialled);
std::string UserClearBody(int call, int cause);
// UserConnect, UserHold and UserRetrieve: the call handle alone.
std::string CallBody(const std::string& operation, int call);
std::string UserTransferBody(int a, int b);
std::string UserRedirectBody(int call, const Party& to);
std::string UserPickupBody(int user, const std::string& cn, int call);

// One CallInfo item of a Poll answer.
struct CallRecordView {
  int user = 0;
  int call = 0;
  bool active = false;
  int state = 0;
  std::string msg;
  Party self;  // the "this" number
  Party peer;
  std::string conf;  // the "conf" info item
  int cause = 0;     // the "cause" info item, 0 when there is none

  int sigs() const { return state & 0xf; }
  bool incoming() const { return (state >> 7) & 1; }
  bool held() const { return (state >> 8) & 1; }
};
std::vector<CallRecordView> CallRecords(const std::string& pollAnswer);

struct CurlResult {
  int exitCode = -1;  // curl's exit code; 0 when the exchange completed
  int status = 0;     // HTTP status
  std::string body;
};

struct CurlRequest {
  std::string url;
  std::string body;
  std::string soapAction;           // the header value, quotes included
  std::string userPassword = "pbxuser:pbxpass";  // empty: no credentials
  std::string contentType = "text/xml; charset=utf-8";
  int maxSeconds = 20;
};

CurlResult Curl(const CurlRequest& request);

// Posts a request in the default namespaces with the default credentials.
CurlResult Post(const TestPbx& pbx, const std::string& operation, const std::string& body);

// Posts like Post, but from this process over a connection of its own: far cheaper than a curl
// process, for tests that send many requests. exitCode is 0 when the exchange completed.
CurlResult PostInProcess(const TestPbx& pbx, const std::string& operation,
                         const std::string& body);

// True when xmllint finds the text well formed.
bool XmllintAccepts(const std::string& xml);

// Reads <name> elements' texts in document order from an answer (namespace prefixes ignored).
std::vector<std::string> Texts(const std::string& xml, const std::string& name);
std::string Text(const std::string& xml, const std::string& name);  // first one, "" if none

}  // namespace testpbx::testing
