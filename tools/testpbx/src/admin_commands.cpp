#include "admin_commands.h"

#include <algorithm>

#include "xml_tree.h"

namespace testpbx {
namespace {

// Writes an element back as text, attributes in their order, so equal diversions compare equal.
void Serialize(const xml::Element& element, std::string& out) {
  out += '<' + element.name.local;
  for (const xml::Attribute& attribute : element.attributes) {
    out += ' ' + attribute.name.local + "=\"";
    xml::AppendEscaped(out, attribute.value);
    out += '"';
  }
  if (element.children.empty() && element.text.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  xml::AppendEscaped(out, element.text);
  for (const auto& child : element.children) Serialize(*child, out);
  out += "</" + element.name.local + '>';
}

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

constexpr char kOk[] = "<ok/>";

}  // namespace

std::string AdminCommands::Run(std::string_view command) {
  xml::ParseResult parsed = xml::Parse(command);
  if (!parsed.root) return "<error reason=\"malformed command\"/>";
  const xml::Element& root = *parsed.root;
  const std::string& name = root.name.local;
  if (name == "trace-off" || name == "client") return kOk;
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
  return "<error reason=\"unknown command\"/>";
}

std::string AdminCommands::Show(std::string_view cn) {
  std::optional<User> user = state_.GetUser(cn);
  if (!user) return "<show/>";
  std::string out = "<show><user";
  AppendAttribute(out, "cn", user->cn);
  AppendAttribute(out, "guid", user->guid);
  AppendAttribute(out, "e164", user->e164);
  AppendAttribute(out, "h323", user->h323);
  AppendAttribute(out, "dn", user->dn);
  AppendAttribute(out, "type", user->type);
  out += '>';
  std::lock_guard lock(mutex_);
  for (const std::string& cd : diversions_[user->cn]) out += cd;
  out += "</user></show>";
  return out;
}

std::string AdminCommands::ChangeDiversions(std::string_view cn,
                                            const std::vector<std::string>& cds, bool add) {
  std::optional<User> user = state_.GetUser(cn);
  if (!user) return "<error reason=\"no such user\"/>";
  std::lock_guard lock(mutex_);
  std::vector<std::string>& kept = diversions_[user->cn];
  for (const std::string& cd : cds) {
    if (add) {
      kept.push_back(cd);
    } else {
      std::erase(kept, cd);
    }
  }
  return kOk;
}

}  // namespace testpbx
