// The Admin commands a line sends for its PBX user: their texts and what may go into them.
//
// Commands are built as UTF-8 and handed to the PBX as UTF-16, so a user's name reaches the PBX
// as it is (no character loses its high byte and turns into another user's name). A text that
// cannot be carried as it stands (an unpaired surrogate, a byte XML cannot hold) is refused,
// never altered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "xml_io.h"

class CTSPLine;

namespace lineadmin {

// UTF-8 of a wide text; nullopt when it holds an unpaired surrogate.
std::optional<std::string> ToUtf8(std::u16string_view text);

// The text as a trace may show it: every password replaced by "<passwordhidden>".
std::u16string Shown(std::string_view utf8);
std::u16string Shown(std::u16string_view text);

// The line's cn, read under its lock (a status update may rename the line meanwhile).
std::u16string CnOf(const CTSPLine& line);

// "<client cn="...">command</client>" with both texts escaped; nullopt when one cannot be
// carried.
std::optional<std::string> ClientCommand(std::string_view cn, std::string_view command);

// An Admin reply (UTF-8, as the PBX sent it) beside its tree, decoded once from a copy of its
// own: the refusal test and the reader of a "show user" reply share one decode. The tree points
// into the copy, so a reply stays where it was made.
class AdminReply {
 public:
  AdminReply() = default;
  AdminReply(const AdminReply&) = delete;
  AdminReply& operator=(const AdminReply&) = delete;

  // Takes the text and decodes it; a text that is no XML leaves the tree failed.
  void Assign(std::string text);
  void Clear();
  const std::string& Text() const { return m_text; }
  bool Decoded() const { return m_fDecoded; }
  // Only for a decoded reply.
  const xml_io& Tree() const { return *m_tree; }
  // The PBX refused the command in-band: the reply's element is <error .../>. A PBX may refuse
  // with a SOAP fault instead, which fails the exchange itself.
  bool IsRefusal() const;

 private:
  std::string m_text;
  std::string m_decoded;  // the copy the tree was decoded from; decoding writes into it
  std::optional<xml_io> m_tree;  // made in place: the tree is a few kilobytes
  bool m_fDecoded = false;
};

// Whether an Admin reply is the PBX refusing the command in-band (AdminReply::IsRefusal).
bool IsRefusal(std::string_view reply);

// One Admin exchange: the UTF-8 command out, the reply back as UTF-8. False when the device has
// no PBX connection, the exchange failed or the PBX refused the command (in either form); a
// refusal's reply is kept for the traces.
bool SendAdmin(const CTSPLine& line, std::string_view command, AdminReply& reply);
bool SendAdmin(const CTSPLine& line, std::string_view command, std::string& reply);

// The line's "show user" reply (user element with its diversions, UTF-8), from the line's cache
// when the cache holds one; an empty text when it cannot be had. fFresh reads the PBX again.
void ShowUser(CTSPLine& line, bool fFresh, AdminReply& reply);

// Percent-escapes every byte of the UTF-8 text but letters, digits and "-._~", so the value
// stays one token of the command and holds nothing a trace filter or the XML could misread.
std::string UrlEscape(std::string_view utf8);

// Appends " <option><value>" (the value escaped when fEscape) to the command; an empty value
// appends nothing. Traces both cases, passwords hidden.
void AddArg(std::string& command, std::string_view option, std::string_view value, bool fEscape);

}  // namespace lineadmin
