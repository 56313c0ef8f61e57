// The host's call functions and its generic asynchronous request.
#include "host_internal.h"
#include "platform/text.h"
#include "tapihost/names.h"

namespace tapihost {
// A call as the lines of output name it: by TAPI's handle, as its events do.
std::string Host::CallText(HDRVCALL hdCall) const {
  // A handle the table doesn't know is printed with the prefix "provider call", so that it can't
  // be mistaken for one of TAPI's handles. This also lets a request on an unknown call still be
  // made and traced.
  auto call = handles_.CallByDriver(hdCall);
  return call ? "call " + Hex(reinterpret_cast<DWORD_PTR>(call->htCall), 1)
              : "provider call " + Hex(reinterpret_cast<DWORD_PTR>(hdCall), 1);
}

// Every asynchronous request in these files ends up here. It runs call synchronously, exactly
// once, so lambdas may capture the caller's locals by reference; only the completion arrives
// later, through OnCompletion.
AsyncRequest Host::Async(const std::string& function, const std::function<LONG(DRV_REQUESTID)>& call) {
  DRV_REQUESTID id = nextRequestId_++;
  // The rule checker must know the id before the provider does, since the provider may complete
  // the request from another thread before call returns.
  rules_.RequestIssued(id, function);
  LONG result = call(id);
  rules_.RequestReturned(id, result);
  AsyncRequest request{id, result};
  Trace(function + " -> " + (request.accepted() ? "req " + std::to_string(id) : ResultName(result)));
  // The observer hears of refused requests too, and is called after the provider has returned, so
  // a quick completion may be published before it.
  if (options_.request) options_.request(function, request);
  return request;
}

// For requests that concern one existing call and have no other argument worth showing; the text
// becomes the function's name with the call in parentheses.
AsyncRequest Host::CallRequest(const char* function, HDRVCALL hdCall,
                               const std::function<LONG(DRV_REQUESTID)>& call) {
  return Async(std::string(function) + "(" + CallText(hdCall) + ")", call);
}

// Shared path for requests that may create a call: it makes TAPI's handle, issues the request,
// then either binds the provider's handle to it or releases it. MakeCall, Pickup, Unpark, Forward,
// SetupTransfer and a conference transfer use it.
MakeCallResult Host::NewCallRequest(DWORD deviceId, const std::string& function, const std::string& arguments,
                                    const NewCallFunction& call) {
  MakeCallResult made;
  auto line = OpenLineEntry(deviceId, function.c_str());
  if (!line) {
    // No request was issued, so neither a call handle nor a request id is used up.
    made.request.returned = LINEERR_OPERATIONUNAVAIL;
    return made;
  }
  // The flag is false for a call the host starts; OnNewCall passes true for one the provider
  // reports.
  made.htCall = handles_.NewCall(deviceId, false);
  // TAPI knows the call from before the request: the provider may report it at once.
  rules_.CallKnown(made.htCall);
  // The provider fills this local through a pointer, so it must do so before its function returns;
  // by the time of the completion the variable is gone.
  HDRVCALL hdCall = nullptr;
  const std::string text = function + "(" + std::to_string(deviceId) + ", " + arguments + ", call " +
                           Hex(reinterpret_cast<DWORD_PTR>(made.htCall), 1) + ")";
  made.request = Async(text, [&](DRV_REQUESTID id) {
    {
      // The id is tied to the call before the provider runs, so that OnCompletion can release the
      // call if the request fails later. The inner scope drops the lock before the provider is
      // called: a provider that reports a failure from within the call would otherwise block on
      // this mutex in OnCompletion.
      std::lock_guard lock(makeCallMutex_);
      makeCallRequests_[id] = made.htCall;
    }
    // Taken as late as possible, so that time spent on the host's own bookkeeping isn't counted as
    // the provider's.
    made.calledAt = std::chrono::steady_clock::now();
    return call(id, line->hdLine, made.htCall, &hdCall);
  });
  // The provider's handle is used only if the request was accepted. A refused request gets no
  // completion that could clean up, so its call is released here; made.htCall keeps its value all
  // the same, and callers should test the request first.
  if (made.request.accepted()) {
    made.hdCall = hdCall;
    handles_.SetDriverHandle(made.htCall, hdCall);
  } else {
    rules_.CallGone(made.htCall);
    handles_.CallClosed(made.htCall);
  }
  return made;
}

MakeCallResult Host::MakeCall(DWORD deviceId, const std::u16string& destination, DWORD countryCode) {
  auto* make = TAPIHOST_HOST_EXPORT(TSPI_lineMakeCall);
  if (make == nullptr) return {{0, LINEERR_OPERATIONUNAVAIL}};
  const std::string arguments = "\"" + platform::WideToUtf8(destination) + "\"";
  // An empty destination is passed as an empty string, and the final null means default call
  // parameters.
  return NewCallRequest(deviceId, "TSPI_lineMakeCall", arguments,
                        [&](DRV_REQUESTID id, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL phdCall) {
                          return make(id, hdLine, htCall, phdCall, destination.c_str(), countryCode, nullptr);
                        });
}

MakeCallResult Host::Pickup(DWORD deviceId, const std::u16string& destination, const std::u16string& groupId) {
  auto* pickup = TAPIHOST_HOST_EXPORT(TSPI_linePickup);
  if (pickup == nullptr) return {{0, LINEERR_OPERATIONUNAVAIL}};
  const std::string arguments =
      "\"" + platform::WideToUtf8(destination) + "\", \"" + platform::WideToUtf8(groupId) + "\"";
  return NewCallRequest(deviceId, "TSPI_linePickup", arguments,
                        [&](DRV_REQUESTID id, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL phdCall) {
                          // Unlike MakeCall, this passes null for an empty destination or group,
                          // which tells the provider that the argument is absent. The request text
                          // shows it as an empty pair of quotes.
                          return pickup(id, hdLine, 0, htCall, phdCall,
                                        destination.empty() ? nullptr : destination.c_str(),
                                        groupId.empty() ? nullptr : groupId.c_str());
                        });
}

AsyncRequest Host::Drop(HDRVCALL hdCall) {
  auto* drop = TAPIHOST_HOST_EXPORT(TSPI_lineDrop);
  if (drop == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // The null and 0 mean that no user-to-user information goes with the drop; Answer does the same.
  return CallRequest("TSPI_lineDrop", hdCall, [&](DRV_REQUESTID id) { return drop(id, hdCall, nullptr, 0); });
}

AsyncRequest Host::Answer(HDRVCALL hdCall) {
  auto* answer = TAPIHOST_HOST_EXPORT(TSPI_lineAnswer);
  if (answer == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  return CallRequest("TSPI_lineAnswer", hdCall, [&](DRV_REQUESTID id) { return answer(id, hdCall, nullptr, 0); });
}

AsyncRequest Host::Hold(HDRVCALL hdCall) {
  auto* hold = TAPIHOST_HOST_EXPORT(TSPI_lineHold);
  if (hold == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // The provider's return only says whether the request was taken; the call's new state has to be
  // awaited as an event.
  return CallRequest("TSPI_lineHold", hdCall, [&](DRV_REQUESTID id) { return hold(id, hdCall); });
}

AsyncRequest Host::Unhold(HDRVCALL hdCall) {
  auto* unhold = TAPIHOST_HOST_EXPORT(TSPI_lineUnhold);
  if (unhold == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  return CallRequest("TSPI_lineUnhold", hdCall, [&](DRV_REQUESTID id) { return unhold(id, hdCall); });
}

// The params block is passed on uncopied, and nothing here keeps it alive. The caller must hold it
// until the completion, as the provider may still use it after returning.
AsyncRequest Host::DevSpecific(DWORD deviceId, DWORD addressId, HDRVCALL hdCall, void* params, DWORD size) {
  auto* devSpecific = TAPIHOST_HOST_EXPORT(TSPI_lineDevSpecific);
  if (devSpecific == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // A device without an entry doesn't stop the request: it goes out with a null line handle and
  // the provider decides. The functions built on NewCallRequest refuse in that case.
  auto line = handles_.Line(deviceId);
  HDRVLINE hdLine = line ? line->hdLine : nullptr;
  return Async("TSPI_lineDevSpecific(" + std::to_string(deviceId) + ")",
               [&](DRV_REQUESTID id) { return devSpecific(id, hdLine, addressId, hdCall, params, size); });
}

LONG Host::GetCallInfo(HDRVCALL hdCall, VarBuffer& info) {
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetCallInfo);
  if (get == nullptr) return LINEERR_OPERATIONUNAVAIL;
  auto call = handles_.CallByDriver(hdCall);
  std::string text = "TSPI_lineGetCallInfo(" + CallText(hdCall) + ")";
  // The structure's version follows the device the call is on; for a call the table doesn't know,
  // the host's general version_ is used, and the provider is still asked.
  LONG result = FetchStructure(text, StructKind::LineCallInfo, call ? VersionOf(call->deviceId) : version_, info,
                               [&](void* buffer) { return get(hdCall, static_cast<LPLINECALLINFO>(buffer)); });
  Trace(text + " -> " + ResultName(result));
  return result;
}

LONG Host::GetCallStatus(HDRVCALL hdCall, VarBuffer& status) {
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetCallStatus);
  if (get == nullptr) return LINEERR_OPERATIONUNAVAIL;
  auto call = handles_.CallByDriver(hdCall);
  std::string text = "TSPI_lineGetCallStatus(" + CallText(hdCall) + ")";
  // The version is chosen as in GetCallInfo. An unknown call is not refused here either, so the
  // provider's own answer to a bad handle can be seen.
  LONG result = FetchStructure(text, StructKind::LineCallStatus, call ? VersionOf(call->deviceId) : version_, status,
                               [&](void* buffer) { return get(hdCall, static_cast<LPLINECALLSTATUS>(buffer)); });
  Trace(text + " -> " + ResultName(result));
  return result;
}

LONG Host::CloseCall(HDRVCALL hdCall) {
  auto* close = TAPIHOST_HOST_EXPORT(TSPI_lineCloseCall);
  if (close == nullptr) return LINEERR_OPERATIONUNAVAIL;
  // The lookup and the text come before the close, while the table can still translate the
  // provider's handle into TAPI's.
  auto call = handles_.CallByDriver(hdCall);
  std::string text = "TSPI_lineCloseCall(" + CallText(hdCall) + ")";
  LONG result = close(hdCall);
  // TAPI forgets the call whatever the provider answers.
  if (call) {
    rules_.CallGone(call->htCall);
    handles_.CallClosed(call->htCall);
  }
  Trace(text + " -> " + ResultName(result));
  return result;
}

// ---- waiting ----

std::optional<LONG> Host::WaitForCompletion(DRV_REQUESTID requestId, std::chrono::milliseconds timeout) const {
  // An empty result means that the time ran out, while a request that failed in time returns its
  // error code. Callers must tell the two apart.
  auto record = log_.WaitFor(IsCompletion(requestId), timeout);
  if (!record) return std::nullopt;
  return record->result;
}

std::optional<Record> Host::WaitForEvent(const RecordFilter& filter, std::chrono::milliseconds timeout,
                                         uint64_t after) const {
  return log_.WaitFor(filter, timeout, after);
}

}  // namespace tapihost
