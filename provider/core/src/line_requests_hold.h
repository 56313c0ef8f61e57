// What the hold, retrieve and swap handlers (line_requests_hold*.cpp) share.
#pragma once

class CTSPCall;
class CTSPIRequest;
class CTSPLine;

namespace linereq {

// The device knows a park line: held calls go there instead of the PBX's own hold.
bool HasParkLine(const CTSPLine& line);

// The program call the request is for, or null.
CTSPCall* CallOf(const CTSPIRequest* pRequest);

// A request without a program call: fails on its first run.
bool RefuseWithoutCall(CTSPLine& line, CTSPIRequest* pRequest);

}  // namespace linereq
