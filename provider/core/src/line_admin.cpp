// CTSPLine: the Admin commands for the line's PBX user ("show user", the client wrapper) and the
// texts that go into them.
#include "line_admin.h"

#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "password_mask.h"
#include "pbx.h"
#include "platform/text.h"
#include "tracelog.h"
#include "xml_encode_buf.h"
#include "xml_io.h"

namespace lineadmin {
namespace {

// The first half of a UTF-16 pair; U+1F600, for example, is D83D followed by DE00.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// "<show><user cn="..."/></show>"
std::optional<std::string> ShowCommand(std::string_view cn) {
  xmlEncodeBuf tree;
  const uint16_t show = tree.add_tag(xml_io::kNone, "show");
  // kNone is both the failure result and the parent that means top level. Without this test a
  // failed "show" would be passed on as a parent and put "user" at the top of the tree.
  const uint16_t user = show != xml_io::kNone ? tree.add_tag(show, "user") : xml_io::kNone;
  if (user == xml_io::kNone || tree.add_attrib(user, "cn", tree.copy(cn)) == xml_io::kNone) return std::nullopt;
  return tree.encode();
}

}  // namespace

std::optional<std::string> ToUtf8(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate counts only with a low one right after it, and the pair is stepped over as
    // one. D83D DE00 passes; D83D at the end of the text, or DE00 on its own, ends in nullopt.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return std::nullopt;
    }
  }
  return platform::WideToUtf8(text);
}

std::u16string Shown(std::string_view utf8) { return platform::Utf8ToWide(pbxsoap::HidePasswords(utf8)); }
std::u16string Shown(std::u16string_view text) { return pbxsoap::HidePasswords(text); }

std::u16string CnOf(const CTSPLine& line) {
  CObjectLockGuard lock(line);
  // The returned string is built before the guard is released, so the copy is made under the lock.
  return line.GetCn();
}

std::optional<std::string> ClientCommand(std::string_view cn, std::string_view command) {
  xmlEncodeBuf tree;
  const uint16_t client = tree.add_tag(xml_io::kNone, "client");
  if (client == xml_io::kNone || tree.add_attrib(client, "cn", tree.copy(cn)) == xml_io::kNone) return std::nullopt;
  // An empty command is no failure: the client element is then sent without content.
  if (!command.empty() && tree.add_content(client, tree.copy(command)) == xml_io::kNone) return std::nullopt;
  return tree.encode();
}

void AdminReply::Assign(std::string text) {
  m_text = std::move(text);
  // Decoding writes into its buffer, so it gets this copy and Text() keeps the reply as it came.
  // The tree points into m_decoded, which must stay unchanged for as long as the tree is read.
  m_decoded = m_text;
  m_fDecoded = m_tree.emplace(m_decoded.data()).decode();
}

void AdminReply::Clear() {
  m_text.clear();
  m_decoded.clear();
  // After this Tree() must not be called, as it would dereference an empty optional; Decoded()
  // tells.
  m_tree.reset();
  m_fDecoded = false;
}

// The flag is tested first because there may be no tree. A reply that does not decode is not a
// refusal, so SendAdmin reports it as sent.
bool AdminReply::IsRefusal() const { return m_fDecoded && m_tree->get_tag(xml_io::kNone, "error") != xml_io::kNone; }

bool IsRefusal(std::string_view reply) {
  AdminReply parsed;
  parsed.Assign(std::string(reply));
  return parsed.IsRefusal();
}

bool SendAdmin(const CTSPLine& line, std::string_view command, AdminReply& reply) {
  // Emptied first, so that a missing connection or a failed exchange leaves no older reply behind.
  // With a false result, a text in `reply` therefore means a refusal.
  reply.Clear();
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) return false;
  std::u16string answer;
  if (!pPBX->Admin(platform::Utf8ToWide(command), answer)) return false;
  reply.Assign(platform::WideToUtf8(answer));
  if (!reply.IsRefusal()) return true;
  DebugTrace(TRC_ERRORS, u"Admin refused: %s -> %s", Shown(command), Shown(reply.Text()));
  return false;
}

bool SendAdmin(const CTSPLine& line, std::string_view command, std::string& reply) {
  AdminReply parsed;
  const bool fSent = SendAdmin(line, command, parsed);
  reply = parsed.Text();
  return fSent;
}

void ShowUser(CTSPLine& line, bool fFresh, AdminReply& reply) {
  reply.Clear();
  if (!fFresh) {
    std::string cached;
    {
      // The lock covers only the copying of the text; the decoding below runs without it.
      CObjectLockGuard lock(line);
      cached = line.ShowUserCache();
    }
    if (!cached.empty()) {
      reply.Assign(std::move(cached));
      return;
    }
  }
  if (linereq::PbxOf(line) == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot get PBX user status: no pbx");
    return;
  }
  const std::u16string cn = CnOf(line);
  const std::optional<std::string> cnText = ToUtf8(cn);
  const std::optional<std::string> command = cnText ? ShowCommand(*cnText) : std::nullopt;
  if (!command) {
    DebugTrace(TRC_ERRORS, u"cannot get PBX user status: cn '%s' cannot be sent", cn);
    return;
  }
  if (!SendAdmin(line, *command, reply)) {
    // SendAdmin leaves a refusal's text in the reply, but callers of ShowUser take an empty text
    // as the sign of failure.
    reply.Clear();
    return;
  }
  {
    CObjectLockGuard lock(line);
    // Reached only after a successful exchange, so a failed fresh read leaves the earlier cached
    // text in place.
    line.ShowUserCache() = reply.Text();
  }
  DebugTrace(TRC_STILLWAITING, u"getShowUser:Admin:%s", Shown(reply.Text()));
}

std::string UrlEscape(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    // Where char is signed, a byte such as 0xC3 would be negative and the shift below would give a
    // negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool fKeep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (fKeep) {
      out += c;
    } else {
      out += '%';
      // High half first: a space (0x20) becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

void AddArg(std::string& command, std::string_view option, std::string_view value, bool fEscape) {
  if (value.empty()) {
    DebugTrace(TRC_PROVIDER, u"addArg: no %s in rq", platform::Utf8ToWide(option));
    return;
  }
  // Nothing is put between option and value, so the option brings its own separator: "/x=" with "a
  // b" appends " /x=a%20b" when escaped. Unescaped, the value goes in as it is and its space would
  // split the token.
  command += ' ';
  command += option;
  command += fEscape ? UrlEscape(value) : std::string(value);
  DebugTrace(TRC_PROVIDER, u"addArg: %s", Shown(command));
}

}  // namespace lineadmin

// On false, `reply` is empty if nothing was sent or the exchange failed, and holds the PBX's
// answer if it refused the command. The line's lock is taken only inside CnOf, not by this method
// during the exchange.
bool CTSPLine::SendUpdateCommand(const std::string& command, std::string& reply) {
  reply.clear();
  if (linereq::PbxOf(*this) == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot SendUpdateCommand: no pbx");
    return false;
  }
  const std::u16string cn = lineadmin::CnOf(*this);
  const std::optional<std::string> cnText = lineadmin::ToUtf8(cn);
  const std::optional<std::string> text = cnText ? lineadmin::ClientCommand(*cnText, command) : std::nullopt;
  if (!text) {
    DebugTrace(TRC_ERRORS, u"cannot SendUpdateCommand: cn '%s' or command cannot be sent", cn);
    return false;
  }
  if (!lineadmin::SendAdmin(*this, *text, reply)) {
    DebugTrace(TRC_ERRORS, u"cannot SendUpdateCommand: Admin failed");
    return false;
  }
  DebugTrace(TRC_PROVIDER, u"ZOR::SendUpdateCommand:in:%s:out:%s", lineadmin::Shown(*text), lineadmin::Shown(reply));
  return true;
}
