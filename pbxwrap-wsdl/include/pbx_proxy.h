// PBXProxy: the client of the PBX's SOAP interface over one HTTP link.
//
// One method per operation, named after it, taking the in-values in wire order and pointers
// for the out-values. A method returns S_OK or a negative status and records a client error
// (below); a failed method leaves the out-values untouched. The proxy keeps its link's HTTP
// connection open between requests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pbx_namespaces.h"
#include "pbx_soap_types.h"
#include "pbx_trace.h"
#include "platform/http_client.h"
#include "platform/sax_reader.h"
#include "platform/secret_text.h"
#include "platform/types.h"

namespace pbxsoap {

class SoapRequestWriter;
class SoapDecoder;
class SoapDocument;
class AnswerBudget;
struct XmlNode;

// Client errors of the last method.
enum ClientError : int {
  kClientOk = 0,
  kClientInitFailed = 1,       // the XML reader could not be made
  kClientParamsFailed = 2,     // storing the parameters failed (memory)
  kClientGenerateFailed = 3,   // the request body could not be written
  kClientSendFailed = 6,       // no exchange: no connection, send failure, no answer at all
  kClientHttpStatus = 10,      // an HTTP status other than 200, 202 and 500
  kClientSoapFault = 11,       // HTTP 500 carrying a SOAP fault
  kClientFaultParseFailed = 12,// HTTP 500 whose body is not a SOAP fault
  kClientReadFailed = 13,      // the request went out, the answer was lost
  kClientParseFailed = 36,     // the answer is not what the operation answers
};

// Errors above this one mean the request went out and its answer was lost or garbled.
constexpr int kLastClientErrorWithLinkIntact = kClientFaultParseFailed;

constexpr HRESULT kSoapOk = 0;
constexpr HRESULT kSoapFailed = static_cast<HRESULT>(0x80004005);

// Answers the proxy's authentication questions whenever it authenticates (PBXImpl). Sizes are
// in bytes; an answer that does not fit refuses and leaves the size as it was.
class PBXAuthInfo {
 public:
  virtual bool GetUsername(LPWSTR buffer, DWORD* size) = 0;
  virtual bool GetPassword(LPWSTR buffer, DWORD* size) = 0;
  virtual bool GetDomain(LPWSTR buffer, DWORD* size) = 0;

 protected:
  ~PBXAuthInfo() = default;
};

class PBXProxy {
 public:
  static constexpr DWORD kDefaultTimeoutMs = 15000;

  explicit PBXProxy(std::unique_ptr<platform::HttpClient> http);
  ~PBXProxy();

  void SetUrl(std::u16string_view url);
  // Basic authentication, answered by `auth` at every request (null: none).
  void SetBasicAuth(PBXAuthInfo* auth) { auth_ = auth; }
  void SetTimeout(DWORD milliseconds) { timeoutMs_ = milliseconds; }
  DWORD Timeout() const { return timeoutMs_; }

  int ClientError() const { return clientError_; }
  void ClearClientError() { clientError_ = kClientOk; }
  int HttpStatus() const { return httpStatus_; }
  // The body of the last answer (empty when the last method sent nothing).
  std::string_view ResponseBody() const;

  HRESULT Initialize(const char16_t* user, const char16_t* appl, bool v, bool v501, int32_t* session, int32_t* key);
  HRESULT End(int32_t session);
  HRESULT Echo(int32_t session, int32_t key, int32_t* result);
  HRESULT Version(VersionInfo* version);
  HRESULT UserInitialize(int32_t session, const char16_t* user, bool xfer, int32_t* userHandle);
  HRESULT UserEnd(int32_t user);
  // The interface's optional `info` (Info[]) of UserCall, UserClear, UserPickup and
  // UserRedirect is not sent at all: the library has nothing to put there, and an absent array
  // is what every PBX reads as empty.
  HRESULT UserCall(int32_t user, const char16_t* cn, const char16_t* e164, const char16_t* h323, int32_t reg,
                   int32_t* call);
  HRESULT UserClear(int32_t call, int32_t cause);
  HRESULT UserConnect(int32_t call);
  HRESULT UserPickup(int32_t user, const char16_t* cn, int32_t call, const char16_t* group, int32_t reg,
                     int32_t* newCall);
  HRESULT UserRedirect(int32_t call, const char16_t* cn, const char16_t* e164, const char16_t* h323,
                       bool* result);
  HRESULT UserTransfer(int32_t a, int32_t b);
  HRESULT UserHold(int32_t call);
  HRESULT UserRetrieve(int32_t call);
  HRESULT Admin(const char16_t* xml, Text* result);
  HRESULT FindUser(const char16_t* v501, const char16_t* cn, const char16_t* h323, const char16_t* e164,
                   int32_t count, int32_t next, std::vector<UserInfo>* users);
  HRESULT Poll(int32_t session, AnyInfo* result);

 private:
  enum class Operation;
  struct OperationInfo;
  static const OperationInfo& Describe(Operation operation);

  template <class WriteParams, class ReadResults>
  HRESULT Invoke(Operation operation, WriteParams writeParams, ReadResults readResults);
  template <class ReadResults>
  int ReadAnswer(const OperationInfo& info, const Namespaces& ns, AnswerBudget& budget, ReadResults readResults);
  bool Send(const OperationInfo& info, const Namespaces& ns, const std::string& body);
  using AuthAnswer = bool (PBXAuthInfo::*)(LPWSTR buffer, DWORD* size);
  void FetchCredential(AuthAnswer answer, platform::SecretBytes& out);

  std::unique_ptr<platform::HttpClient> http_;
  std::unique_ptr<platform::SaxReader> reader_;
  std::unique_ptr<SoapDocument> document_;  // the last answer's tree; its storage serves the next
  std::string url_;
  PBXAuthInfo* auth_ = nullptr;
  // The credentials on their way to the HTTP client, filled for each request and wiped after it;
  // kept out of crash dumps like the password they are made of.
  platform::SecretText authAnswer_;
  platform::SecretBytes authUser_;
  platform::SecretBytes authPassword_;
  pbxtrace::DumpBuffer dump_;
  DWORD timeoutMs_ = kDefaultTimeoutMs;
  int clientError_ = kClientOk;
  int httpStatus_ = 0;
  bool exchanged_ = false;  // the last method reached the HTTP layer
};

}  // namespace pbxsoap
