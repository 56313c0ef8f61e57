/*
 * Renders TAPI's variable-size structures as readable lines. Each function views a buffer as its
 * fixed structure and, where there are strings, fetches them through the offset and size fields
 * stored there. The buffers must already have been filled successfully, because nothing here
 * checks a result code for them. Only DescribeCaps goes back to the host, to fetch the
 * capabilities of each address.
 */
#include "tapihost/line_text.h"

#include "platform/text.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

std::string Quoted(const std::u16string& text) { return "\"" + platform::WideToUtf8(text) + "\""; }

// The NUL-separated list of device classes as "a, b".
std::string DeviceClasses(const VarBuffer& caps) {
  const auto* c = caps.As<LINEDEVCAPS>();
  // The size covers the whole list, so the string contains NULs and has to be split by hand.
  std::u16string list = caps.WideText(c->dwDeviceClassesOffset, c->dwDeviceClassesSize);
  std::string out;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(u'\0', start);
    // The last name may lack a terminator. With "ab", NUL, "c" (size 4), the first pass takes 0 to
    // 2 and moves start to 3; the second finds no NUL, takes 3 to 4 and sets start to 5, which
    // ends the loop with "ab, c".
    if (end == std::u16string::npos) end = list.size();
    if (!out.empty()) out += ", ";
    out += platform::WideToUtf8(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "number \"201\" name \"Alice\"" of one party id block, "-" when it is empty.
std::string Party(const VarBuffer& info, DWORD numberOffset, DWORD numberSize, DWORD nameOffset, DWORD nameSize) {
  const std::u16string number = info.WideText(numberOffset, numberSize);
  const std::u16string name = info.WideText(nameOffset, nameSize);
  // Only a party with neither number nor name becomes "-". A name alone still prints an empty pair
  // of quotes first, so the first quoted item is always the number.
  if (number.empty() && name.empty()) return "-";
  return Quoted(number) + (name.empty() ? "" : " " + Quoted(name));
}

}  // namespace

// Lines are appended, so what the caller already has in the vector stays. The result is false if
// the capabilities of any address couldn't be fetched.
bool DescribeCaps(Host& host, DWORD deviceId, const VarBuffer& caps, std::vector<std::string>& lines) {
  const auto* c = caps.As<LINEDEVCAPS>();
  lines.push_back("addresses " + std::to_string(c->dwNumAddresses) + ", max active calls " +
                  std::to_string(c->dwMaxNumActiveCalls) + ", media modes " + Hex(c->dwMediaModes, 1) +
                  ", bearer modes " + Hex(c->dwBearerModes, 1) + ", line features " + Hex(c->dwLineFeatures, 1));
  // The device class fields are read only when the buffer can hold the full structure; in a
  // shorter one they could lie past its end.
  if (caps.size() >= sizeof(LINEDEVCAPS)) lines.push_back("device classes: " + DeviceClasses(caps));
  bool ok = true;
  for (DWORD address = 0; address < c->dwNumAddresses; ++address) {
    VarBuffer addressCaps;
    // One failing address is left out but doesn't end the loop, so the others are still described.
    if (host.GetAddressCaps(deviceId, address, addressCaps) != 0) {
      ok = false;
      continue;
    }
    const auto* a = addressCaps.As<LINEADDRESSCAPS>();
    lines.push_back("address " + std::to_string(address) + " " +
                    Quoted(addressCaps.WideText(a->dwAddressOffset, a->dwAddressSize)) + ", call states " +
                    CallStateName(a->dwCallStates));
  }
  return ok;
}

std::vector<std::string> DescribeLineStatus(const VarBuffer& status) {
  const auto* s = status.As<LINEDEVSTATUS>();
  // The service state is spelled out from its flag bit, beside the raw flags that contain it.
  return {"status flags " + Hex(s->dwDevStatusFlags, 1) +
              ((s->dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) != 0 ? " (in service)" : " (not in service)") +
              ", line features " + Hex(s->dwLineFeatures, 1),
          "active calls " + std::to_string(s->dwNumActiveCalls) + ", on hold " +
              std::to_string(s->dwNumOnHoldCalls) + ", pending " + std::to_string(s->dwNumOnHoldPendCalls)};
}

std::vector<std::string> DescribeCallInfo(const VarBuffer& info) {
  const auto* i = info.As<LINECALLINFO>();
  // There are always five lines in a fixed order, and an empty party shows as "-" instead of being
  // dropped. Redirecting and redirection share the last line.
  return {"call id " + Hex(i->dwCallID, 1) + ", related " + Hex(i->dwRelatedCallID, 1) + ", origin " +
              Hex(i->dwOrigin, 1) + ", reason " + Hex(i->dwReason, 1),
          "caller " + Party(info, i->dwCallerIDOffset, i->dwCallerIDSize, i->dwCallerIDNameOffset,
                              i->dwCallerIDNameSize),
          "called " + Party(info, i->dwCalledIDOffset, i->dwCalledIDSize, i->dwCalledIDNameOffset,
                              i->dwCalledIDNameSize),
          "connected " + Party(info, i->dwConnectedIDOffset, i->dwConnectedIDSize, i->dwConnectedIDNameOffset,
                                 i->dwConnectedIDNameSize),
          "redirecting " + Party(info, i->dwRedirectingIDOffset, i->dwRedirectingIDSize,
                                   i->dwRedirectingIDNameOffset, i->dwRedirectingIDNameSize) +
              ", redirection " + Party(info, i->dwRedirectionIDOffset, i->dwRedirectionIDSize,
                                       i->dwRedirectionIDNameOffset, i->dwRedirectionIDNameSize)};
}

std::vector<std::string> DescribeCallStatus(const VarBuffer& status) {
  const auto* s = status.As<LINECALLSTATUS>();
  // The state is given by name, while mode and features stay in hex because the meaning of the
  // mode depends on the state.
  return {"state " + CallStateName(s->dwCallState) + ", mode " + Hex(s->dwCallStateMode, 1) + ", features " +
          Hex(s->dwCallFeatures, 1)};
}

}  // namespace tapihost
