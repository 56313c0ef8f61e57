/*
 * Builds the byte blocks that some requests carry: a list of forwarding entries, a login record of
 * fixed layout, and raw bytes typed as hex digits. Each block starts zero-filled or empty and is
 * returned by value, so the caller owns it. LoginRecord and HexBytes check their text input and
 * return no value when it does not fit.
 */
#include "tapihost/request_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/tapi.h"

namespace tapihost {
namespace {

// One text field of the login record. The slots follow each other without gaps: e164 starts at 20
// and takes 64 bytes, so alias starts at 84, and session ends at 468 + 84 = 552, the record's
// size. Changing one size means moving all later offsets.
struct LoginSlot {
  const char* name;
  size_t offset;
  size_t size;  // the text and its terminator
};
// Where the record keeps each text.
constexpr LoginSlot kLoginSlots[] = {{"e164", 20, 64},  {"alias", 84, 128}, {"pwd", 212, 64},
                                     {"addr", 276, 32}, {"altaddr", 308, 32}, {"gk", 340, 128},
                                     {"session", 468, 84}};
constexpr size_t kLoginSize = 552;
constexpr DWORD kLoginOpcode = 1;
constexpr size_t kModeOffset = 16;
constexpr std::pair<const char*, DWORD> kLoginModes[] = {{"register", 0}, {"unregister", 1}, {"switchto", 2}};

// Copies in the machine's byte order and works at unaligned offsets. It does not check the range,
// so offset + 4 must lie within bytes.
void PutDword(std::vector<BYTE>& bytes, size_t offset, DWORD value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

// Lays out the header and entries first and the destination texts behind them, with offsets
// counted from the start of the block. For "201" and "30" the texts take 8 and 6 bytes with their
// terminators, so they start at fixed and fixed + 8 and the total is fixed + 14. The size never
// drops below the declared structure, even with no entries.
std::vector<BYTE> ForwardList(const std::vector<std::pair<DWORD, std::u16string>>& entries) {
  const size_t fixed =
      std::max(offsetof(LINEFORWARDLIST, ForwardList) + entries.size() * sizeof(LINEFORWARD), sizeof(LINEFORWARDLIST));
  size_t total = fixed;
  for (const auto& [mode, destination] : entries) total += (destination.size() + 1) * sizeof(WCHAR);
  std::vector<BYTE> bytes(total, 0);
  auto* list = reinterpret_cast<LINEFORWARDLIST*>(bytes.data());
  list->dwTotalSize = static_cast<DWORD>(total);
  list->dwNumEntries = static_cast<DWORD>(entries.size());
  size_t offset = fixed;
  for (size_t i = 0; i < entries.size(); ++i) {
    LINEFORWARD& entry = list->ForwardList[i];
    entry.dwForwardMode = entries[i].first;
    entry.dwDestAddressOffset = static_cast<DWORD>(offset);
    entry.dwDestAddressSize = static_cast<DWORD>((entries[i].second.size() + 1) * sizeof(WCHAR));
    // The size includes the terminator, which c_str() supplies.
    std::memcpy(bytes.data() + offset, entries[i].second.c_str(), entry.dwDestAddressSize);
    offset += entry.dwDestAddressSize;
  }
  return bytes;
}

// mode must be one of the names in kLoginModes, and each field has the form name=value. One bad
// field rejects the whole record, with the reason in *error, which must not be null.
std::optional<std::vector<BYTE>> LoginRecord(const std::string& mode, const std::vector<std::string>& fields,
                                             std::string* error) {
  const auto* modeEntry = std::find_if(std::begin(kLoginModes), std::end(kLoginModes),
                                       [&](const auto& entry) { return mode == entry.first; });
  if (modeEntry == std::end(kLoginModes)) {
    *error = "login mode is register, unregister or switchto, not " + mode;
    return std::nullopt;
  }
  std::vector<BYTE> record(kLoginSize, 0);
  PutDword(record, 0, kLoginOpcode);
  PutDword(record, kModeOffset, modeEntry->second);
  for (const std::string& field : fields) {
    const size_t equals = field.find('=');
    // Only the first '=' splits, so a value may contain more of them.
    const std::string name = field.substr(0, equals);
    const auto* slot = std::find_if(std::begin(kLoginSlots), std::end(kLoginSlots),
                                    [&](const LoginSlot& s) { return name == s.name; });
    if (equals == std::string::npos || slot == std::end(kLoginSlots)) {
      *error = "login field is e164, alias, pwd, addr, altaddr, gk or session=VALUE, not " + field;
      return std::nullopt;
    }
    const std::string value = field.substr(equals + 1);
    // One byte of the slot is kept for the terminator: pwd holds 63 bytes, and 64 are refused.
    if (value.size() + 1 > slot->size) {
      *error = "login field " + name + " holds at most " + std::to_string(slot->size - 1) + " bytes";
      return std::nullopt;
    }
    // No terminator is copied; the length check leaves at least the slot's last byte at zero.
    std::memcpy(record.data() + slot->offset, value.data(), value.size());
  }
  return record;
}

// The words are joined before they are cut into pairs, so "0a1 b" gives the bytes 0a 1b. No
// digits, an odd number of them, or any other character, including the x of a "0x" prefix, gives
// no value.
std::optional<std::vector<BYTE>> HexBytes(const std::vector<std::string>& words) {
  std::string digits;
  for (const std::string& word : words) digits += word;
  if (digits.empty() || digits.size() % 2 != 0 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  std::vector<BYTE> bytes;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace tapihost
