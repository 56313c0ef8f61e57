// The blocks of data an application hands with a request, built from what a person types:
// the LINEFORWARDLIST of lineForward and the provider's login record for lineDevSpecific.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace tapihost {

// A LINEFORWARDLIST of (mode, destination) entries: the fixed part and the entries, then the
// destinations as UTF-16 texts with their terminators.
std::vector<BYTE> ForwardList(const std::vector<std::pair<DWORD, std::u16string>>& entries);

// The extension version under which the provider's lines take login records (vendor 1).
inline constexpr DWORD kLoginExtVersion = 0x01000000;

// The 552-byte login record (opcode 1) that logs a phone application on or off: the mode
// ("register", "unregister", "switchto") and fields as "name=value" ("e164", "alias", "pwd",
// "addr", "altaddr", "gk", "session"), byte texts. nullopt with the reason in *error for an
// unknown mode or field, or a value too long for its slot.
std::optional<std::vector<BYTE>> LoginRecord(const std::string& mode, const std::vector<std::string>& fields,
                                             std::string* error);

// "01 ff 3a" or "01ff3a" as bytes; nullopt when the text is not whole hexadecimal bytes.
std::optional<std::vector<BYTE>> HexBytes(const std::vector<std::string>& words);

}  // namespace tapihost
