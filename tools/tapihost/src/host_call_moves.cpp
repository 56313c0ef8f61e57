// The host's functions that move, join, park and forward calls, and dialing on a call: each a
// TSPI request made through the host's checked request path, as TAPI makes it.
#include "host_internal.h"
#include "platform/text.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

// For request texts only; the provider is handed the original UTF-16 string.
std::string Quoted(const std::u16string& text) { return "\"" + platform::WideToUtf8(text) + "\""; }

// The result points into text, so text must outlive the use of the pointer. Park uses this to tell
// the provider that no address is given.
const WCHAR* OrNull(const std::u16string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// The export is looked up before anything else, so a provider without it costs no request id and
// the rule checker hears of no request. The other request functions here begin the same way.
AsyncRequest Host::Dial(HDRVCALL hdCall, const std::u16string& destination) {
  auto* dial = TAPIHOST_HOST_EXPORT(TSPI_lineDial);
  if (dial == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // Capturing by reference works because Async calls the lambda before it returns. The destination
  // pointer is good only during that call, and the last argument, 0, is the country code.
  return Async("TSPI_lineDial(" + CallText(hdCall) + ", " + Quoted(destination) + ")",
               [&](DRV_REQUESTID id) { return dial(id, hdCall, destination.c_str(), 0); });
}

// The order of the two handles matters: the active call comes first and the held one second, both
// in the provider's call and in the request text.
AsyncRequest Host::SwapHold(HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
  auto* swap = TAPIHOST_HOST_EXPORT(TSPI_lineSwapHold);
  if (swap == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  return Async("TSPI_lineSwapHold(" + CallText(hdActiveCall) + ", " + CallText(hdHeldCall) + ")",
               [&](DRV_REQUESTID id) { return swap(id, hdActiveCall, hdHeldCall); });
}

AsyncRequest Host::BlindTransfer(HDRVCALL hdCall, const std::u16string& destination) {
  auto* transfer = TAPIHOST_HOST_EXPORT(TSPI_lineBlindTransfer);
  if (transfer == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // An empty destination reaches the provider as an empty string, not as null; only Park turns an
  // empty address into null.
  return Async("TSPI_lineBlindTransfer(" + CallText(hdCall) + ", " + Quoted(destination) + ")",
               [&](DRV_REQUESTID id) { return transfer(id, hdCall, destination.c_str(), 0); });
}

AsyncRequest Host::Redirect(HDRVCALL hdCall, const std::u16string& destination) {
  auto* redirect = TAPIHOST_HOST_EXPORT(TSPI_lineRedirect);
  if (redirect == nullptr) return {0, LINEERR_OPERATIONUNAVAIL};
  // Like a blind transfer, this creates no call on the host's side, so plain Async is enough and
  // no new handle is registered.
  return Async("TSPI_lineRedirect(" + CallText(hdCall) + ", " + Quoted(destination) + ")",
               [&](DRV_REQUESTID id) { return redirect(id, hdCall, destination.c_str(), 0); });
}

MakeCallResult Host::SetupTransfer(HDRVCALL hdCall) {
  auto* setup = TAPIHOST_HOST_EXPORT(TSPI_lineSetupTransfer);
  // The call is looked up for its device, on which the consultation call is to be created. A call
  // the handle table doesn't know ends with the same error as a missing export, before any request
  // is issued.
  auto call = handles_.CallByDriver(hdCall);
  if (setup == nullptr || !call) return {{0, LINEERR_OPERATIONUNAVAIL}};
  // NewCallRequest makes the consultation call's handle and takes the provider's handle from
  // phdConsult. The line handle goes unnamed because the provider finds the line through hdCall;
  // the final null means no call parameters.
  return NewCallRequest(call->deviceId, "TSPI_lineSetupTransfer", CallText(hdCall),
                        [&](DRV_REQUESTID id, HDRVLINE, HTAPICALL htConsult, LPHDRVCALL phdConsult) {
                          return setup(id, hdCall, htConsult, phdConsult, nullptr);
                        });
}

MakeCallResult Host::CompleteTransfer(HDRVCALL hdCall, HDRVCALL hdConsultCall, DWORD transferMode) {
  auto* complete = TAPIHOST_HOST_EXPORT(TSPI_lineCompleteTransfer);
  auto call = handles_.CallByDriver(hdCall);
  if (complete == nullptr || !call) return {{0, LINEERR_OPERATIONUNAVAIL}};
  const std::string calls = CallText(hdCall) + ", " + CallText(hdConsultCall);
  // Without a conference no new call arises, so the provider gets null for both conference
  // arguments and only the request part of the result is filled. Going through NewCallRequest here
  // would leave a handle in the table that no provider call belongs to.
  if (transferMode != LINETRANSFERMODE_CONFERENCE) {
    MakeCallResult made;
    made.request = Async("TSPI_lineCompleteTransfer(" + calls + ", TRANSFER)", [&](DRV_REQUESTID id) {
      return complete(id, hdCall, hdConsultCall, nullptr, nullptr, transferMode);
    });
    return made;
  }
  // A conference: TAPI gives the conference call its handle before the request.
  return NewCallRequest(call->deviceId, "TSPI_lineCompleteTransfer", calls + ", CONFERENCE",
                        [&](DRV_REQUESTID id, HDRVLINE, HTAPICALL htConf, LPHDRVCALL phdConf) {
                          return complete(id, hdCall, hdConsultCall, htConf, phdConf, transferMode);
                        });
}

Host::ParkResult Host::Park(HDRVCALL hdCall, const std::u16string& address) {
  auto* park = TAPIHOST_HOST_EXPORT(TSPI_linePark);
  if (park == nullptr) return {{0, LINEERR_OPERATIONUNAVAIL}, nullptr};
  // An empty address lets the provider choose where to park, and it writes that place into the
  // buffer. For example, "" gives NONDIRECTED, a null address and the buffer, while "701" gives
  // DIRECTED, the address "701" and a null buffer.
  const DWORD mode = address.empty() ? LINEPARKMODE_NONDIRECTED : LINEPARKMODE_DIRECTED;
  // The provider fills the buffer when it completes, which may be after the step that asked
  // has given up waiting.
  auto parkedAt = std::make_shared<VarBuffer>(sizeof(VARSTRING) + 256);
  {
    // The host keeps its own reference, so the raw pointer given to the provider stays valid even
    // if the caller drops the result. It must be stored before the request is made, since the
    // completion may come from another thread before park returns. The lock is released before the
    // provider is called, because OnCompletion takes the same mutex when a request fails.
    std::lock_guard lock(makeCallMutex_);
    parkAddresses_.push_back(parkedAt);
  }
  const std::string text = "TSPI_linePark(" + CallText(hdCall) + ", " +
                           (address.empty() ? std::string("NONDIRECTED") : "DIRECTED " + Quoted(address)) + ")";
  // The caller shares the buffer through the result, but should read it only after a successful
  // completion. In a directed park the provider never receives it.
  ParkResult result{Async(text, [&](DRV_REQUESTID id) {
                      return park(id, hdCall, mode, OrNull(address),
                                  address.empty() ? parkedAt->As<VARSTRING>() : nullptr);
                    }),
                    parkedAt};
  return result;
}

MakeCallResult Host::Unpark(DWORD deviceId, const std::u16string& address) {
  auto* unpark = TAPIHOST_HOST_EXPORT(TSPI_lineUnpark);
  if (unpark == nullptr) return {{0, LINEERR_OPERATIONUNAVAIL}};
  // The unparked call is new to the host, so it gets its handle through NewCallRequest. The 0
  // after the line handle is the address id: the call is always picked up on the line's first
  // address.
  return NewCallRequest(deviceId, "TSPI_lineUnpark", Quoted(address),
                        [&](DRV_REQUESTID id, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL phdCall) {
                          return unpark(id, hdLine, 0, htCall, phdCall, address.c_str());
                        });
}

MakeCallResult Host::Forward(DWORD deviceId, const void* list) {
  auto* forward = TAPIHOST_HOST_EXPORT(TSPI_lineForward);
  if (forward == nullptr) return {{0, LINEERR_OPERATIONUNAVAIL}};
  // The TSPI prototype takes a non-const pointer, hence the cast. The caller must pass a
  // LINEFORWARDLIST or null, and null cancels forwarding; the entry count below is read only when
  // there is a list.
  auto* forwardList = static_cast<LPLINEFORWARDLIST>(const_cast<void*>(list));
  const std::string what =
      list == nullptr ? std::string("cancel") : std::to_string(forwardList->dwNumEntries) + " entries";
  // A provider may set up a consultation call for forwarding, so a handle is made ready in case it
  // does. TRUE applies the list to all addresses of the line, which makes the address id 0 after
  // it irrelevant.
  MakeCallResult made =
      NewCallRequest(deviceId, "TSPI_lineForward", what,
                     [&](DRV_REQUESTID id, HDRVLINE hdLine, HTAPICALL htConsult, LPHDRVCALL phdConsult) {
                       return forward(id, hdLine, TRUE, 0, forwardList, 0, htConsult, phdConsult, nullptr);
                     });
  // A null provider handle after acceptance means that no consultation call was created. A refused
  // request needs nothing here, because NewCallRequest has already released the handle.
  if (made.request.accepted() && made.hdCall == nullptr) {
    // Forwarding needed no consultation call: TAPI forgets the handle it had ready.
    rules_.CallGone(made.htCall);
    handles_.CallClosed(made.htCall);
    // Cleared so that the caller doesn't take the released handle for a live consultation call.
    made.htCall = nullptr;
  }
  return made;
}

// This call is synchronous: it has no request id and no completion, and the provider's return
// value is the final result. It therefore bypasses Async and traces for itself.
LONG Host::SetStatusMessages(DWORD deviceId, DWORD lineStates, DWORD addressStates) {
  auto* set = TAPIHOST_HOST_EXPORT(TSPI_lineSetStatusMessages);
  // The line is looked up even if the export is missing, because both are tested together below.
  auto line = OpenLineEntry(deviceId, "TSPI_lineSetStatusMessages");
  if (set == nullptr || !line) return LINEERR_OPERATIONUNAVAIL;
  LONG result = set(line->hdLine, lineStates, addressStates);
  Trace("TSPI_lineSetStatusMessages(" + std::to_string(deviceId) + ", " + Hex(lineStates, 1) + ", " +
        Hex(addressStates, 1) + ") -> " + ResultName(result));
  return result;
}

// Synchronous like SetStatusMessages, with the same two reasons for LINEERR_OPERATIONUNAVAIL: no
// export, or no line entry for the device. In either case the provider isn't called and no result
// is traced.
LONG Host::SelectExtVersion(DWORD deviceId, DWORD extVersion) {
  auto* select = TAPIHOST_HOST_EXPORT(TSPI_lineSelectExtVersion);
  auto line = OpenLineEntry(deviceId, "TSPI_lineSelectExtVersion");
  if (select == nullptr || !line) return LINEERR_OPERATIONUNAVAIL;
  LONG result = select(line->hdLine, extVersion);
  Trace("TSPI_lineSelectExtVersion(" + std::to_string(deviceId) + ", " + Hex(extVersion) + ") -> " +
        ResultName(result));
  return result;
}

}  // namespace tapihost
