// The stand-in for TAPI's service process, as a C++ API for tests and the command line.
//
// A Host loads one provider library and drives it as TAPI does: version negotiation,
// providerEnumDevices, providerInit, per line negotiation, capabilities, lineOpen and the call
// functions, providerShutdown. It answers the provider's callbacks: it records every event and
// completion, gives TAPI handles to new calls (LINE_NEWCALL), answers LINE_CREATE with
// providerCreateLineDevice from its own thread, and notes LINE_REMOVE. A RuleChecker watches all
// of it and collects TAPI's rule violations; every structure the provider fills is checked.
//
// The provider's callbacks carry no context, so one Host at a time may have a provider loaded
// in a process (as one TAPI service does). The TAPI library functions the provider calls (dialing
// location, country list) come from the stand-in library "TAPI32.DLL" (tapi32/), built beside
// the provider.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tspi.h"
#include "tapihost/event_log.h"
#include "tapihost/handle_table.h"
#include "tapihost/job_thread.h"
#include "tapihost/provider_module.h"
#include "tapihost/rule_checker.h"
#include "tapihost/struct_checker.h"
#include "tapihost/var_buffer.h"

namespace tapihost {

// lineNegotiateTSPIVersion's device id for the provider as a whole.
constexpr DWORD kInitializeNegotiation = 0xFFFFFFFF;

// An asynchronous request as the host made it: its id and what the function returned (the
// id itself when the request runs, an error when it was refused).
struct AsyncRequest {
  DRV_REQUESTID id = 0;
  LONG returned = 0;
  bool accepted() const { return returned == static_cast<LONG>(id); }
};

struct HostOptions {
  std::string providerPath;  // native path of the provider library
  DWORD permanentProviderId = 1;
  DWORD lineDeviceIdBase = 0;
  DWORD phoneDeviceIdBase = 0;
  DWORD lowVersion = 0x00010003;
  DWORD highVersion = TAPI_CURRENT_VERSION;
  // One line per call the host makes and per callback it gets; called on the provider's
  // threads too, so it must be thread-safe.
  std::function<void(const std::string&)> trace;
  // Each asynchronous request as it was made (the function with its arguments, as traced) and
  // each record as it is logged: for those who want them as data (tapihost --json). Both are
  // called on the provider's threads too. A provider may complete a request before the
  // function that took it returns, so a completion may come before its request.
  std::function<void(const std::string& function, const AsyncRequest& request)> request;
  std::function<void(const Record& record)> record;
  // Records the event log makes room for when the host is made, so that no page of it is first
  // touched on the provider's thread while it calls back (benchmarks time those calls).
  size_t eventLogRoom = 0;
};

struct MakeCallResult {
  AsyncRequest request;
  HTAPICALL htCall = nullptr;
  HDRVCALL hdCall = nullptr;
  // When the host called the provider's function, after its own bookkeeping: where a
  // benchmark starts the provider's clock.
  std::chrono::steady_clock::time_point calledAt{};
};

class Host {
 public:
  explicit Host(HostOptions options);
  ~Host();  // Shutdown() and Unload() when still needed
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- life ----
  // Loads the library; false with LoadError() when it does not load, exports no
  // TSPI_providerInit, or another Host has a provider loaded.
  bool Load();
  const std::string& LoadError() const { return loadError_; }
  ProviderModule& Module() { return *module_; }
  // TAPI's start: NegotiateProvider, EnumerateDevices, Initialize, NegotiateLine for each line.
  // 0 or the first failure.
  LONG Start();
  LONG NegotiateProvider();
  LONG EnumerateDevices();
  LONG Initialize();
  LONG NegotiateLine(DWORD deviceId);
  // Closes open lines, stops the host's thread, providerShutdown; once.
  LONG Shutdown();
  // FreeLibrary; after it no callback can reach the host.
  void Unload();

  DWORD Version() const { return version_; }
  DWORD NumLines() const { return numLines_; }
  DWORD NumPhones() const { return numPhones_; }
  HPROVIDER ProviderHandle() const;
  std::vector<LineEntry> Lines() const { return handles_.Lines(); }
  std::vector<CallEntry> Calls() const { return handles_.Calls(); }
  std::optional<CallEntry> Call(HTAPICALL htCall) const { return handles_.CallByTapi(htCall); }

  // ---- line functions (synchronous) ----
  // The structure functions grow the buffer to dwNeededSize and call again, as TAPI does,
  // and check what they get back.
  LONG GetDevCaps(DWORD deviceId, VarBuffer& caps);
  LONG GetAddressCaps(DWORD deviceId, DWORD addressId, VarBuffer& caps);
  LONG OpenLine(DWORD deviceId);
  LONG CloseLine(DWORD deviceId);
  LONG GetLineDevStatus(DWORD deviceId, VarBuffer& status);
  LONG GetID(DWORD deviceId, DWORD addressId, HDRVCALL hdCall, DWORD select, const std::u16string& deviceClass,
             VarBuffer& id);
  LONG GenericDialogData(DWORD_PTR objectId, DWORD objectType, void* params, DWORD size);

  // ---- call functions ----
  MakeCallResult MakeCall(DWORD deviceId, const std::u16string& destination, DWORD countryCode = 0);
  // linePickup of the call ringing at `destination` (empty: none) or in the group (empty: none).
  MakeCallResult Pickup(DWORD deviceId, const std::u16string& destination, const std::u16string& groupId = {});
  AsyncRequest Drop(HDRVCALL hdCall);
  AsyncRequest Answer(HDRVCALL hdCall);
  AsyncRequest Hold(HDRVCALL hdCall);
  AsyncRequest Unhold(HDRVCALL hdCall);
  AsyncRequest DevSpecific(DWORD deviceId, DWORD addressId, HDRVCALL hdCall, void* params, DWORD size);
  AsyncRequest Dial(HDRVCALL hdCall, const std::u16string& destination);
  AsyncRequest SwapHold(HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
  AsyncRequest BlindTransfer(HDRVCALL hdCall, const std::u16string& destination);
  AsyncRequest Redirect(HDRVCALL hdCall, const std::u16string& destination);
  // lineSetupTransfer: the consultation call is the new call.
  MakeCallResult SetupTransfer(HDRVCALL hdCall);
  // lineCompleteTransfer; in LINETRANSFERMODE_CONFERENCE the conference call is the new call.
  MakeCallResult CompleteTransfer(HDRVCALL hdCall, HDRVCALL hdConsultCall, DWORD transferMode);
  // linePark, directed to `address` or (empty) non-directed; the provider writes the address it
  // parked the call at into `parkedAt` when the request completes, so the host keeps the buffer
  // alive until it is unloaded.
  struct ParkResult {
    AsyncRequest request;
    std::shared_ptr<const VarBuffer> parkedAt;
  };
  ParkResult Park(HDRVCALL hdCall, const std::u16string& address);
  MakeCallResult Unpark(DWORD deviceId, const std::u16string& address);
  // lineForward of all the line's addresses; `list` a LINEFORWARDLIST, nullptr to cancel the
  // forwarding. A consultation call the provider makes is the new call (hdCall null if none).
  MakeCallResult Forward(DWORD deviceId, const void* list);
  LONG SetStatusMessages(DWORD deviceId, DWORD lineStates, DWORD addressStates);
  LONG SelectExtVersion(DWORD deviceId, DWORD extVersion);
  LONG GetCallInfo(HDRVCALL hdCall, VarBuffer& info);
  LONG GetCallStatus(HDRVCALL hdCall, VarBuffer& status);
  LONG CloseCall(HDRVCALL hdCall);

  // Any asynchronous export: `call` gets the request id the host made and calls the function.
  // AsyncRequest r = host.Async("TSPI_lineSwapHold", [&](DRV_REQUESTID id) {
  //   return TAPIHOST_EXPORT(host.Module(), TSPI_lineSwapHold)(id, a, b); });
  AsyncRequest Async(const std::string& function, const std::function<LONG(DRV_REQUESTID)>& call);

  // ---- what came back ----
  // The result of the request's completion, or nullopt when none came in time.
  std::optional<LONG> WaitForCompletion(DRV_REQUESTID requestId, std::chrono::milliseconds timeout) const;
  std::optional<Record> WaitForEvent(const RecordFilter& filter, std::chrono::milliseconds timeout,
                                     uint64_t after = 0) const;
  std::vector<Record> Records() const { return log_.All(); }
  uint64_t LastRecord() const { return log_.LastSeq(); }

  // TAPI's rule violations so far (after Shutdown: including requests that never completed).
  std::vector<std::string> Violations() const { return rules_.Violations(); }

 private:
  friend struct HostCallbacks;

  void Trace(const std::string& line) const;
  template <class Fn>
  Fn* Export(const char* name) const;
  DWORD VersionOf(DWORD deviceId) const;
  std::optional<LineEntry> OpenLineEntry(DWORD deviceId, const char* function) const;
  // Calls `fill` with a buffer, grows it to dwNeededSize as long as the provider asks, and
  // checks the structure once the call succeeds.
  LONG FetchStructure(const std::string& call, StructKind kind, DWORD version, VarBuffer& buffer,
                      const std::function<LONG(void*)>& fill);
  std::string CallText(HDRVCALL hdCall) const;
  AsyncRequest CallRequest(const char* function, HDRVCALL hdCall,
                           const std::function<LONG(DRV_REQUESTID)>& call);

  // Callbacks, on the provider's threads.
  void OnCompletion(DRV_REQUESTID requestId, LONG result);
  void OnLineEvent(RecordKind kind, HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                   DWORD_PTR p3);
  void OnPhoneEvent(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
  void OnNewCall(Record& record);
  void OnLineCreate(Record& record);
  void OnLineRemove(Record& record);
  void AnswerLineCreate(DWORD_PTR tempId);
  // Traces the record and adds it to the log, which wakes the waiters.
  void Publish(const Record& record);

  HostOptions options_;
  std::string loadError_;
  std::unique_ptr<ProviderModule> module_;
  EventLog log_;
  RuleChecker rules_;
  HandleTable handles_;
  std::unique_ptr<JobThread> worker_;

  DWORD version_ = 0;
  DWORD numLines_ = 0;
  DWORD numPhones_ = 0;
  std::atomic<DWORD> nextDeviceId_{0};
  std::atomic<DRV_REQUESTID> nextRequestId_{1};
  // A request that creates a call (lineMakeCall, linePickup): TAPI's new call handle is known
  // before the request; a failed completion takes it back.
  using NewCallFunction = std::function<LONG(DRV_REQUESTID, HDRVLINE, HTAPICALL, LPHDRVCALL)>;
  MakeCallResult NewCallRequest(DWORD deviceId, const std::string& function, const std::string& arguments,
                                const NewCallFunction& call);
  std::map<DRV_REQUESTID, HTAPICALL> makeCallRequests_;  // guarded by makeCallMutex_
  std::vector<std::shared_ptr<const VarBuffer>> parkAddresses_;  // guarded by makeCallMutex_
  mutable std::mutex makeCallMutex_;
  bool initialized_ = false;
  bool shutDown_ = false;
};

}  // namespace tapihost
