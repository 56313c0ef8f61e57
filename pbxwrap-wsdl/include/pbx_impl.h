// PBXImpl: the PBX interface over the PBX's SOAP interface.
//
// Every operation leases a link of the object's pool, runs the common operation frame on the
// link's proxy (traces "SOAP::<link>:<operation>...", result) and gives the link back. Echo and
// Poll retry once on a fresh connection when an answer was lost or garbled. Poll and FindUser
// hand their records to the caller's sink (calls before users).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "pbx.h"
#include "pbx_link_pool.h"
#include "pbx_proxy.h"
#include "pbx_soap_types.h"
#include "platform/secret_text.h"

class PBXImpl : public PBX, public pbxsoap::PBXAuthInfo {
 public:
  static constexpr size_t kCredentialMax = 47;  // characters of the HTTP user and password
  static constexpr size_t kUrlMax = 255;
  static constexpr DWORD kPollTimeoutMs = 65000;
  static constexpr DWORD kPollFailurePauseMs = 1000;

  using HttpFactory = std::function<std::unique_ptr<platform::HttpClient>()>;

  PBXImpl();
  // With the links' HTTP clients made by `makeHttp` (tests put a scripted client there).
  explicit PBXImpl(HttpFactory makeHttp);
  ~PBXImpl() override;

  // ---- PBX -----------------------------------------------------------------------------
  PBX* Self() override { return this; }
  void Reset() override;
  int Version() override;
  bool Admin(std::u16string_view xml, std::u16string& response) override;
  int StoredVersion() override;
  std::u16string GatekeeperID() override;
  std::u16string Location() override;
  std::u16string FirmwareVersion() override;
  std::u16string SerialNumber() override;
  bool Echo() override { return Echo(true); }
  // Keeps the credentials only when each fits in 47 characters; false (with the one that does
  // not fit recorded as empty) otherwise. A host that carries ":port" keeps its own port.
  bool Setup(std::u16string_view user, std::u16string_view password, std::u16string_view host, UINT port,
             std::u16string_view application) override;
  bool End() override;
  bool Available() override { return true; }
  bool Initialize(LPCWSTR user) override;
  int Poll(PBXUser& sink) override { return Poll(sink, true); }
  int UserInitialize(LPCWSTR user) override;
  bool UserEnd(int user) override;
  int UserCall(int user, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) override;
  bool UserClear(int call, int cause) override;
  bool UserConnect(int call) override;
  int UserPickup(int user, LPCWSTR cn, int call, LPCWSTR group) override;
  bool UserRedirect(int call, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) override;
  bool UserTransfer(int a, int b) override;
  bool UserHold(int call) override;
  bool UserRetrieve(int call) override;
  int FindUser(PBXUser& sink, LPCWSTR cn, LPCWSTR h323, LPCWSTR e164, int count, bool next) override;

  // ---- the two operations PBXImpl adds ---------------------------------------------------
  virtual bool Echo(bool retry);
  virtual int Poll(PBXUser& sink, bool retry);

  // ---- answers to the HTTP layer's authentication questions ------------------------------
  bool GetUsername(LPWSTR buffer, DWORD* size) override;
  bool GetPassword(LPWSTR buffer, DWORD* size) override;
  bool GetDomain(LPWSTR buffer, DWORD* size) override;

  // How long a failed poll holds its caller (kPollFailurePauseMs unless a test or harness that
  // feeds many broken answers shortens it).
  void SetPollFailurePause(DWORD milliseconds) { pollFailurePauseMs_.store(milliseconds); }

  // For tests and diagnosis.
  std::u16string Url() const;
  int32_t Session() const { return session_.load(); }
  const PBXLinkPool& Pool() const { return pool_; }

 private:
  // One operation on a leased link: traces the call, runs `call` on the proxy and traces the
  // outcome. `call` returns the proxy method's status and sets the value the OK line shows.
  using OperationCall = std::function<HRESULT(pbxsoap::PBXProxy& proxy, DWORD& shown)>;
  bool Frame(PBXLinkLease& lease, const char16_t* name, const std::u16string& arguments, const OperationCall& call);
  PBXLinkPool::ProxyFactory MakeProxyFactory();
  void SendTraceOff();

  // The records take their texts over from the decoded answer, which is used up.
  int Dispatch(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::AnyInfo& answer);
  void DispatchCall(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::CallInfo& item);
  void DispatchUser(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::UserInfo& item);
  static void ReadCallNumbers(pbxsoap::CallInfo& item, PBXCallInfo& record);
  static void ReadCallInfoItems(pbxsoap::CallInfo& item, PBXCallInfo& record);
  const char16_t* LockedMarker() const;

  static bool AnswerCredential(std::u16string_view text, LPWSTR buffer, DWORD* size);

  const HttpFactory makeHttp_;
  const PBXLinkPool::ProxyFactory makeProxy_;
  PBXLinkPool pool_;

  mutable std::mutex settingsLock_;  // URL, application, credentials, identity texts
  std::u16string url_;
  std::u16string application_;
  std::u16string user_;
  platform::SecretText password_;  // kept out of crash dumps
  std::u16string gatekeeperId_;
  std::u16string location_;
  std::u16string firmwareVersion_;
  std::u16string serialNumber_;

  // Written by the thread that sets the session up, read by every operation.
  std::atomic<int32_t> session_{0};
  std::atomic<int32_t> key_{0};
  std::atomic<DWORD> pollFailurePauseMs_{kPollFailurePauseMs};
};

// The endpoint URL for a host (which may carry ":port" already) and a port.
std::u16string PBXEndpointUrl(std::u16string_view host, UINT port);
