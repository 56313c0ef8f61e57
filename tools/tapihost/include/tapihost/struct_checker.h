// Checks a variable-size TAPI structure that a provider filled, as TAPI relies on it: the three
// sizes agree, the fixed part has the size of the negotiated version, every block lies between
// the fixed part and dwUsedSize, and texts are whole NUL-terminated strings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapihost {

enum class StructKind {
  VarString,
  LineDevCaps,
  LineDevStatus,
  LineAddressCaps,
  LineAddressStatus,
  LineCallInfo,
  LineCallStatus,
  LineAgentCaps,
  LineAgentStatus,
  LineAgentActivityList,
  LineAgentGroupList,
};

// "LINEDEVCAPS"
const char* StructName(StructKind kind);

// The size of the fixed part a provider fills for that TSPI version (LINEDEVCAPS: 292 from
// 0x30000, 252 from 0x20000, 240 from 0x10004, else 236).
DWORD FixedSize(StructKind kind, DWORD version);

// Findings about a structure of bufferSize bytes (the dwTotalSize the caller gave) after a
// successful call, one readable line each ("LINEDEVCAPS.dwLineNameOffset 400 + 12 past
// dwUsedSize 380"); empty when the structure is well formed. Reads nothing outside the buffer.
std::vector<std::string> CheckStructure(StructKind kind, const void* data, size_t bufferSize, DWORD version);

}  // namespace tapihost
