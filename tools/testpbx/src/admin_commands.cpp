/*
 * Answers the PBX's Admin commands: a command is logged, parsed as XML, checked against the
 * refused names, then dispatched on its root element and user child. User data comes from the
 * PbxState, while diversions live here as normalized cd texts under the folded cn, so showing,
 * adding and deleting work on the same strings. One mutex guards the log, the refused names and
 * the diversions.
 */
#include "admin_commands.h"

#include <algorithm>

#include "xml_tree.h"

namespace testpbx {
namespace {

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Writes an element back as text, attributes in their order and without the spacing between
// elements, so equal diversions compare equal.
void Serialize(const xml::Element& element, std::string& out) {
  out += '<' + element.name.local;
  for (const xml::Attribute& attribute : element.attributes) {
    out += ' ' + attribute.name.local + "=\"";
    xml::AppendEscaped(out, attribute.value);
    out += '"';
  }
  // Spacing alone does not count as text, so a cd with line breaks around its ep comes out the
  // same as one written on a single line, and an element with neither text nor children takes the
  // short form.
  const bool blank = Blank(element.text);
  if (element.children.empty() && blank) {
    out += "/>";
    return;
  }
  out += '>';
  if (!blank) xml::AppendEscaped(out, element.text);
  for (const auto& child : element.children) Serialize(*child, out);
  out += "</" + element.name.local + '>';
}

// A missing attribute reads as an empty string, so callers cannot tell it from an empty one.
std::string Attribute(const xml::Element& element, std::string_view name) {
  const xml::Attribute* attribute = element.FindAttribute("", name);
  return attribute ? attribute->value : std::string();
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  xml::AppendEscaped(out, value);
  out += '"';
}

AdminAnswer Ok(std::string text = "<ok/>") { return {std::move(text), false, {}}; }

AdminAnswer Refusal(std::string reason) {
  std::string text = "<error";
  AppendAttribute(text, "reason", reason);
  text += "/>";
  return {std::move(text), true, std::move(reason)};
}

}  // namespace

AdminAnswer AdminCommands::Run(std::string_view command) {
  {
    // The lock ends with this block: Execute takes the same mutex again and would deadlock if it
    // were still held.
    std::lock_guard lock(mutex_);
    log_.emplace_back(command);
  }
  return Execute(command);
}

void AdminCommands::Refuse(std::string_view name, bool on) {
  std::lock_guard lock(mutex_);
  SetMember(refused_, name, on);
}

std::vector<std::string> AdminCommands::Diversions(std::string_view cn) const {
  std::lock_guard lock(mutex_);
  auto found = diversions_.find(PbxState::Folded(cn));
  return found == diversions_.end() ? std::vector<std::string>() : found->second;
}

void AdminCommands::SetDiversions(std::string_view cn, std::vector<std::string> cds) {
  // Kept as the PBX writes them, so that a del-attrib of the text it showed matches.
  for (std::string& cd : cds) {
    xml::ParseResult parsed = xml::Parse(cd);
    // A text that does not parse stays exactly as it was given.
    if (!parsed.root) continue;
    cd.clear();
    Serialize(*parsed.root, cd);
  }
  std::lock_guard lock(mutex_);
  diversions_[PbxState::Folded(cn)] = std::move(cds);
}

std::vector<std::string> AdminCommands::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

AdminAnswer AdminCommands::Execute(std::string_view command) {
  xml::ParseResult parsed = xml::Parse(command);
  if (!parsed.root) return Refusal("malformed command");
  const xml::Element& root = *parsed.root;
  const std::string& name = root.name.local;
  {
    std::lock_guard lock(mutex_);
    // Looked up before any dispatch, so a refused name fails even for trace-off and even when its
    // user does not exist.
    if (refused_.contains(name)) return Refusal("refused");
  }
  if (name == "trace-off") return Ok();
  // A user's own commands (registration and the like) are taken, not carried out.
  if (name == "client") return state_.GetUser(Attribute(root, "cn")) ? Ok() : Refusal("no such user");
  const xml::Element* user = root.FindChild("user");
  if (name == "show" && user) return Show(Attribute(*user, "cn"));
  if ((name == "add-attrib" || name == "del-attrib") && user) {
    std::vector<std::string> cds;
    for (const auto& child : user->children) {
      if (child->name.local != "cd") continue;
      std::string text;
      Serialize(*child, text);
      cds.push_back(std::move(text));
    }
    return ChangeDiversions(Attribute(*user, "cn"), cds, name == "add-attrib");
  }
  return Refusal("unknown command");
}

AdminAnswer AdminCommands::Show(std::string_view cn) {
  std::optional<User> user = state_.GetUser(cn);
  // An unknown user is not refused here: the answer is an empty show element, unlike the client
  // and attribute commands.
  if (!user) return Ok("<show/>");
  std::string out = "<show><user";
  AppendAttribute(out, "cn", user->cn);
  AppendAttribute(out, "guid", user->guid);
  AppendAttribute(out, "e164", user->e164);
  AppendAttribute(out, "h323", user->h323);
  AppendAttribute(out, "dn", user->dn);
  AppendAttribute(out, "type", user->type);
  out += '>';
  for (const std::string& cd : Diversions(user->cn)) out += cd;
  out += "</user></show>";
  return Ok(std::move(out));
}

AdminAnswer AdminCommands::ChangeDiversions(std::string_view cn,
                                            const std::vector<std::string>& cds, bool add) {
  std::optional<User> user = state_.GetUser(cn);
  if (!user) return Refusal("no such user");
  std::lock_guard lock(mutex_);
  std::vector<std::string>& kept = diversions_[PbxState::Folded(user->cn)];
  for (const std::string& cd : cds) {
    if (add) {
      kept.push_back(cd);
    } else {
      // Adding keeps duplicates while deleting removes every equal text: after the same cd is
      // added twice, one del-attrib leaves none. A text that is not there changes nothing and
      // still answers ok.
      std::erase(kept, cd);
    }
  }
  return Ok();
}

}  // namespace testpbx
