// CTSPLine: the device-specific requests of a line (lineDevSpecific, lineDevSpecificFeature).
// The vendor is the top byte of the extension version TAPI selected; vendor 1's request logs a
// phone application on or off at the PBX through an Admin command for the line's user.
#include <cstring>
#include <optional>
#include <string>

#include "device.h"
#include "line_admin.h"
#include "line_tsp.h"
#include "platform/text.h"
#include "request.h"
#include "tracelog.h"

namespace {

// The login request record: 552 bytes, opcode 1.
constexpr DWORD kLoginSize = 552;
constexpr DWORD kLoginOpcode = 1;
constexpr size_t kWideFlagOffset = 12;
constexpr size_t kModeOffset = 16;
constexpr DWORD kModeUnregister = 1;
constexpr DWORD kModeSwitchTo = 2;

// Vendor 2 and 3 feature requests: known, but nothing this line carries out.
constexpr DWORD kVendorFeature = 2;
constexpr DWORD kVendorFeatureMinSize = 275;

// One text field of the record: where it lies, the option it becomes, and whether its value is
// URL-escaped (free text) or must already be one token (addresses, numbers, ids).
struct LoginField {
  const char* name;
  size_t offset;
  size_t size;
  const char* option;
  bool fEscape;
};
constexpr LoginField kE164{"e164", 20, 64, "/e164 ", false};
constexpr LoginField kAlias{"alias", 84, 128, "/h323 ", true};
constexpr LoginField kPassword{"pwd", 212, 64, "/gk-pwd ", true};
constexpr LoginField kGkAddress{"addr", 276, 32, "/gk-addr ", false};
constexpr LoginField kAltGkAddress{"altaddr", 308, 32, "/alt-gk ", false};
constexpr LoginField kGkId{"gk", 340, 128, "/gk-id ", false};
constexpr LoginField kSession{"session", 468, 84, "/session ", false};
// The order of the options in the command.
constexpr const LoginField* kCommandOrder[] = {&kGkAddress, &kAlias, &kAltGkAddress, &kE164,
                                               &kGkId,      &kPassword, &kSession};

DWORD ReadDword(const BYTE* pRecord, size_t offset) {
  DWORD value;
  std::memcpy(&value, pRecord + offset, sizeof value);
  return value;
}

// The field's text up to its terminator, read only inside its slot; nullopt when the slot holds
// no terminator. Wide fields are UTF-16 (little-endian), byte fields the ANSI code page.
std::optional<std::u16string> ReadText(const BYTE* pRecord, const LoginField& field, bool fWide) {
  const BYTE* pSlot = pRecord + field.offset;
  if (!fWide) {
    const void* pEnd = std::memchr(pSlot, 0, field.size);
    if (pEnd == nullptr) return std::nullopt;
    return platform::AnsiToWide(
        std::string_view(reinterpret_cast<const char*>(pSlot), static_cast<const BYTE*>(pEnd) - pSlot));
  }
  std::u16string text;
  for (size_t i = 0; i + 1 < field.size; i += 2) {
    const auto c = static_cast<char16_t>(pSlot[i] | (pSlot[i + 1] << 8));
    if (c == 0) return text;
    text += c;
  }
  return std::nullopt;
}

// A value that is not escaped must stay one token: no blank or control character may end it
// early and start another option.
bool IsOneToken(std::string_view utf8) {
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// The record's texts as UTF-8, each checked for what the command can carry.
class LoginRecord {
 public:
  // False (traced) when a field has no terminator in its slot or cannot be sent as it stands.
  bool Read(const BYTE* pRecord) {
    m_fWide = pRecord[kWideFlagOffset] != 0;
    m_dwMode = ReadDword(pRecord, kModeOffset);
    for (const LoginField* pField : kCommandOrder) {
      const std::optional<std::u16string> text = ReadText(pRecord, *pField, m_fWide);
      const std::optional<std::string> utf8 = text ? lineadmin::ToUtf8(*text) : std::nullopt;
      if (!utf8 || (!pField->fEscape && !IsOneToken(*utf8))) {
        DebugTrace(TRC_ERRORS, u"login request: field %S cannot be sent as it stands", pField->name);
        return false;
      }
      m_texts[Index(*pField)] = *utf8;
    }
    return true;
  }
  const std::string& Text(const LoginField& field) const { return m_texts[Index(field)]; }
  std::u16string Wide(const LoginField& field) const { return platform::Utf8ToWide(Text(field)); }
  bool IsWide() const { return m_fWide; }

  std::string Command() const {
    std::string command = "mod cmd PHONEAPP0 ";
    command += m_dwMode == kModeUnregister ? "unregister" : "register";
    if (m_dwMode == kModeSwitchTo) command += " /switchto";
    for (const LoginField* pField : kCommandOrder)
      lineadmin::AddArg(command, pField->option, Text(*pField), pField->fEscape);
    return command;
  }

 private:
  static size_t Index(const LoginField& field) {
    for (size_t i = 0; i < std::size(kCommandOrder); ++i)
      if (kCommandOrder[i] == &field) return i;
    return 0;
  }

  bool m_fWide = false;
  DWORD m_dwMode = 0;
  std::string m_texts[std::size(kCommandOrder)];
};

}  // namespace

LONG CTSPLine::SelectExtVersion(DWORD dwExtVersion) {
  const LONG lResult = CTSPILineConnection::SelectExtVersion(dwExtVersion);
  if (lResult == 0) m_dwExtVersion.store(dwExtVersion);
  return lResult;
}

LONG CTSPLine::DevSpecific(CTSPIAddressInfo*, CTSPICallAppearance*, DRV_REQUESTID dwRequestID, LPVOID lpParams,
                           DWORD dwSize) {
  return DevSpecificDispatch(0, dwRequestID, lpParams, dwSize);
}

LONG CTSPLine::DevSpecificFeature(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize) {
  return DevSpecificDispatch(dwFeature, dwRequestID, lpParams, dwSize);
}

LONG CTSPLine::DevSpecificDispatch(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize) {
  if (lpParams == nullptr) dwSize = 0;
  const DWORD dwVersion = GetSelectedExtVersion();
  const DWORD dwVendor = dwVersion >> 24;
  DebugTrace(TRC_PROVIDER, u"lineDevSpecific extension version 0x%x, vendor 0x%x/%u", dwVersion, dwVendor,
             dwVersion & 0xFFFFFF);
  LONG lResult;
  switch (dwVendor) {
    case 0x01:
      lResult = LoginRequest(lpParams, dwSize);
      break;
    case 0x02:
    case 0x03:
      lResult = dwFeature == kVendorFeature && dwSize < kVendorFeatureMinSize ? LINEERR_INVALPARAM
                                                                               : LINEERR_OPERATIONUNAVAIL;
      break;
    default:
      DebugTrace(TRC_ERRORS, u"unknown vendor lineDevSpecific 0x%x (vendor 0x%x, version %u)", dwVersion, dwVendor,
                 dwVersion & 0xFFFFFF);
      DebugTrace(TRC_PROVIDER, u"lineDevSpecific done: 0x%x", static_cast<DWORD>(LINEERR_INVALEXTVERSION));
      return LINEERR_INVALEXTVERSION;
  }
  if (lResult != 0) return lResult;
  // The work is done: TAPI gets the request's completion and, as the function's answer, its id.
  auto* pDone = new CTSPIRequest(u"lineDevSpecific");
  pDone->Init(this, nullptr, nullptr, 0, dwRequestID);
  if (CTSPIDevice* pDevice = GetDeviceInfo()) pDevice->OnAsynchRequestComplete(0, pDone);
  pDone->DecRef();
  return static_cast<LONG>(dwRequestID);
}

LONG CTSPLine::LoginRequest(LPCVOID lpBuffer, DWORD dwSize) {
  const auto* pRecord = static_cast<const BYTE*>(lpBuffer);
  const DWORD dwOpcode = dwSize >= sizeof(DWORD) ? ReadDword(pRecord, 0) : 0;
  if (dwSize <= 15 || dwOpcode != kLoginOpcode || dwSize != kLoginSize) {
    DebugTrace(TRC_ERRORS, u"invalid morvaselkin lineDevSpecific with size/opcode %i/%i", static_cast<int>(dwSize),
               static_cast<int>(dwOpcode));
    return LINEERR_INVALPARAM;
  }
  LoginRecord record;
  if (!record.Read(pRecord)) return LINEERR_INVALPARAM;
  DebugTrace(TRC_PROVIDER, u"login request v1%s (addr=%s alias=%s altaddr=%s e164=%s gk=%s pwd=%s)",
             record.IsWide() ? u"" : u" (ansi)", record.Wide(kGkAddress), record.Wide(kAlias),
             record.Wide(kAltGkAddress), record.Wide(kE164), record.Wide(kGkId), u"<passwordhidden>");
  const std::string command = record.Command();
  std::string reply;
  const bool fSent = SendUpdateCommand(command, reply);
  DebugTrace(TRC_PROVIDER, u"login:sent:%s", lineadmin::Shown(command));
  DebugTrace(TRC_PROVIDER, u"login:recv:%s", lineadmin::Shown(reply));
  return fSent ? 0 : LINEERR_OPERATIONFAILED;
}
