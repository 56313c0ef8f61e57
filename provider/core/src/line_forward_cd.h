// The PBX's call diversions (cd elements of a user) and TAPI's forwarding modes.
//
// A cd has a type ("cfu", "cfb", "cfnr"), a destination ep and optionally a src naming the
// callers it applies to: "do" only these, "dont" all but these. The callers from outside are
// named by the device's trunk prefix, so src "do" + prefix means EXTERNAL and src "dont" +
// prefix INTERNAL; any other src number is a SPECIFIC caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

class xml_io;
class xmlEncodeBuf;

namespace linefwd {

// The texts read from one cd element (UTF-8).
struct Cd {
  std::string type;
  std::string e164;     // destination
  std::string h323;     // destination alias
  bool hasSrc = false;  // a src with an ep inside
  std::string srcType;
  std::string srcE164;
  std::string srcH323;
  uint16_t ep = 0xffff;   // tree index of the destination ep
  uint16_t src = 0xffff;  // tree index of the src, 0xffff without one
};

struct ModeAndCaller {
  DWORD dwMode = 0;    // 0: the cd type is none TAPI knows
  std::string caller;  // the specific caller, empty unless a SPECIFIC mode
};

// Forwarding modes by what they need of the trunk prefix.
constexpr DWORD kInternalModes = 0x222;
constexpr DWORD kExternalModes = 0x444;
constexpr DWORD kSpecificModes = 0x888;

// The TAPI mode of a diversion and its specific caller.
ModeAndCaller ForwardModeFromCd(std::string_view type, std::string_view srcType, std::string_view srcE164,
                                std::string_view trunkPrefix);

// "cfu", "cfb" or "cfnr" for the mode's group; null (traced) for a mode of none.
const char* CdTypeFromMode(DWORD dwMode);

// A src number other than the trunk prefix names one caller.
bool IsSpecific(const Cd& cd, std::string_view trunkPrefix);

// TAPI can show the diversion and lineForward may replace it: the destination and the callers
// are numbers, and a specific caller is one the diversion applies to ("dont" + a caller has no
// TAPI mode).
bool IsUsable(const Cd& cd, std::string_view trunkPrefix);

// The cd at `index` of a decoded tree; false (traced) without an ep inside.
bool ReadCd(const xml_io& tree, uint16_t index, Cd& cd);

// Appends a cd for the mode to `parent`: the destination, and a src for INTERNAL/EXTERNAL
// modes (the trunk prefix) or for a given caller. False when the tree refused an entry (a text
// XML cannot carry, or a mode of none).
bool AddCdElement(xmlEncodeBuf& tree, uint16_t parent, DWORD dwMode, std::string_view destination,
                  std::string_view caller, std::string_view trunkPrefix);

}  // namespace linefwd
