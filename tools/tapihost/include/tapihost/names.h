// Names of TAPI messages, call states, call-info states and result codes, for the lines
// tapihost prints and the violations it reports. All name tables of the tool are in names.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace tapihost {

// "LINE_CALLSTATE", or "message 0x1234" for a number without a name.
std::string MessageName(DWORD message);

// "DIALTONE" for one LINECALLSTATE_ bit, "ONHOLD|CONFERENCED" for several, "0x0" for none.
std::string CallStateName(DWORD states);

// "CALLERID|CALLEDID" for LINECALLINFOSTATE_ bits, unknown bits in hexadecimal, "0x0" for none.
std::string CallInfoStateName(DWORD states);

// "0", "LINEERR_OPERATIONFAILED", "TAPIERR_DEVICEINUSE", a positive number in decimal (a
// request id), anything else in hexadecimal.
std::string ResultName(LONG result);

// The reverse lookups, for what a person types: "LINE_CALLSTATE"; "CONNECTED" or
// "disconnected|idle" (any case, '|' between states); "busy" (LINEFORWARDMODE_BUSY).
std::optional<DWORD> MessageByName(std::string_view name);
std::optional<DWORD> CallStatesByName(std::string_view names);
std::optional<DWORD> ForwardModeByName(std::string_view name);
std::vector<std::string> ForwardModeNames();

// "0x00030000"
std::string Hex(DWORD_PTR value, int digits = 8);

}  // namespace tapihost
