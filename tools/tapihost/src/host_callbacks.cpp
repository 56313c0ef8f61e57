// The host's side of the provider's callbacks. They run on the provider's threads; the host
// answers at once what TAPI answers inside the callback (a handle for LINE_NEWCALL) and posts
// the rest (providerCreateLineDevice for LINE_CREATE) to its own thread.
#include "host_internal.h"
#include "tapihost/names.h"

namespace tapihost {

std::atomic<Host*> HostCallbacks::active{nullptr};

bool HostCallbacks::Attach(Host* host) {
  Host* none = nullptr;
  return active.compare_exchange_strong(none, host) || none == host;
}

void HostCallbacks::Detach(Host* host) {
  Host* expected = host;
  active.compare_exchange_strong(expected, nullptr);
}

void HostCallbacks::Completion(DRV_REQUESTID requestId, LONG result) {
  if (Host* host = active.load()) host->OnCompletion(requestId, result);
}

void HostCallbacks::LineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                              DWORD_PTR p3) {
  if (Host* host = active.load()) host->OnLineEvent(RecordKind::LineEvent, htLine, htCall, message, p1, p2, p3);
}

void HostCallbacks::LineCreate(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                               DWORD_PTR p3) {
  if (Host* host = active.load()) host->OnLineEvent(RecordKind::CreateEvent, htLine, htCall, message, p1, p2, p3);
}

void HostCallbacks::PhoneCreate(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
  if (Host* host = active.load()) host->OnPhoneEvent(htPhone, message, p1, p2, p3);
}

// ---- the host's answers ----------------------------------------------------------------------

void Host::Publish(const Record& record) {
  if (options_.trace) options_.trace(DescribeRecord(record));
  const uint64_t seq = log_.Add(record);
  if (options_.record) {
    Record numbered = record;
    numbered.seq = seq;
    options_.record(numbered);
  }
}

void Host::OnCompletion(DRV_REQUESTID requestId, LONG result) {
  rules_.Callback([requestId] { return "completion of request " + std::to_string(requestId); });
  rules_.Completion(requestId, result);
  if (result != 0) {
    // A failed lineMakeCall leaves TAPI without the call.
    std::lock_guard lock(makeCallMutex_);
    if (auto it = makeCallRequests_.find(requestId); it != makeCallRequests_.end()) {
      rules_.CallGone(it->second);
      handles_.CallClosed(it->second);
    }
  }
  Record record;
  record.kind = RecordKind::Completion;
  record.requestId = requestId;
  record.result = result;
  Publish(record);
}

void Host::OnLineEvent(RecordKind kind, HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1,
                       DWORD_PTR p2, DWORD_PTR p3) {
  Record record;
  record.kind = kind;
  record.htLine = htLine;
  record.htCall = htCall;
  record.message = message;
  record.param1 = p1;
  record.param2 = p2;
  record.param3 = p3;
  record.deviceId = handles_.DeviceOf(htLine);
  if (auto call = handles_.CallByTapi(htCall)) record.hdCall = call->hdCall;

  rules_.Callback([message] { return MessageName(message); });
  switch (message) {
    // Through the create procedure these name the provider and a device, not a line.
    case LINE_CREATE: OnLineCreate(record); break;
    case LINE_REMOVE: OnLineRemove(record); break;
    default:
      rules_.LineEvent(htLine, htCall, message, p1, p2);
      if (message == LINE_NEWCALL) OnNewCall(record);
      break;
  }
  Publish(record);
}

void Host::OnPhoneEvent(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
  rules_.Callback([message] { return MessageName(message); });
  Record record;
  record.kind = RecordKind::PhoneEvent;
  record.message = message;
  record.param1 = p1;
  record.param2 = p2;
  record.param3 = p3;
  Publish(record);
}

void Host::OnNewCall(Record& record) {
  if (record.param2 == 0) return;  // the rule checker has reported it
  HTAPICALL htCall = handles_.NewCall(record.deviceId, true);
  auto hdCall = reinterpret_cast<HDRVCALL>(record.param1);
  handles_.SetDriverHandle(htCall, hdCall);
  rules_.CallKnown(htCall);
  // TAPI answers inside the callback, through the place the provider gave.
  *reinterpret_cast<HTAPICALL*>(record.param2) = htCall;
  record.newCall = htCall;
  record.hdCall = hdCall;
}

void Host::OnLineCreate(Record& record) {
  DWORD_PTR tempId = record.param2;
  rules_.LineCreate(record.param1, reinterpret_cast<DWORD_PTR>(ProviderHandle()), tempId);
  // Never inside the callback: the provider may hold its locks while it calls.
  if (!worker_ || !worker_->Post([this, tempId] { AnswerLineCreate(tempId); }))
    Trace("LINE_CREATE temp " + Hex(tempId, 1) + " not answered: the host is shutting down");
}

void Host::AnswerLineCreate(DWORD_PTR tempId) {
  auto* create = TAPIHOST_HOST_EXPORT(TSPI_providerCreateLineDevice);
  DWORD deviceId = nextDeviceId_++;
  LONG result = create ? create(tempId, deviceId) : LINEERR_OPERATIONUNAVAIL;
  rules_.LineCreateAnswered(tempId);
  if (result == 0) {
    handles_.AddLine(deviceId);
    rules_.DeviceKnown(deviceId);
    NegotiateLine(deviceId);
  }
  Record record;
  record.kind = RecordKind::LineCreated;
  record.param2 = tempId;
  record.deviceId = deviceId;
  record.result = result;
  Publish(record);
}

void Host::OnLineRemove(Record& record) {
  auto deviceId = static_cast<DWORD>(record.param1);
  rules_.LineRemove(deviceId);
  handles_.LineRemoved(deviceId);
  record.deviceId = deviceId;
}

}  // namespace tapihost
