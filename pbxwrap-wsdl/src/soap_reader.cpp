#include "soap_reader.h"

#include <charconv>

#include "platform/text.h"

namespace pbxsoap {

namespace {

constexpr char kSchemaInstanceNs[] = "http://www.w3.org/2001/XMLSchema-instance";
// Far deeper than any answer of the PBX nests; a document past it is not an answer.
constexpr size_t kMaxDepth = 64;

const XmlNode* FindChild(const XmlNode& parent, std::string_view uri, std::string_view name) {
  for (const XmlNode* child : parent.Children())
    if (child->uri == uri && child->name == name) return child;
  return nullptr;
}

std::string_view Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Builds the element tree from the reader's events into the document's nodes.
class SoapDocument::Builder : public platform::SaxHandler {
 public:
  explicit Builder(SoapDocument& document) : document_(document) {
    open_.push_back(&document_.nodes_.emplace_back());
  }

  bool StartElement(const platform::SaxElement& element) override {
    if (open_.size() > kMaxDepth) return false;
    XmlNode& node = document_.nodes_.emplace_back();
    node.uri = Uri(element.uri);
    node.name = element.localName;
    for (const platform::SaxAttribute& a : element.attributes) {
      if (a.uri == kSchemaInstanceNs && a.localName == "nil") node.nil = a.value == "1" || a.value == "true";
      if (!a.uri.empty()) continue;
      if (a.localName == "id") node.id = a.value;
      if (a.localName == "href" && a.value.starts_with('#')) node.href = a.value.substr(1);
    }
    if (!node.id.empty()) document_.ids_.emplace(node.id, &node);
    Append(*open_.back(), node);
    open_.push_back(&node);
    return true;
  }

  bool EndElement(std::string_view, std::string_view) override {
    open_.pop_back();
    return true;
  }

  bool Characters(std::string_view text) override {
    open_.back()->text += text;
    return true;
  }

 private:
  static void Append(XmlNode& parent, XmlNode& child) {
    (parent.lastChild ? parent.lastChild->next : parent.firstChild) = &child;
    parent.lastChild = &child;
    ++parent.childCount;
  }
  // An answer uses a handful of namespaces: each element points at the document's one copy.
  std::string_view Uri(std::string_view uri) {
    for (const std::string& known : document_.uris_)
      if (known == uri) return known;
    return document_.uris_.emplace_back(uri);
  }

  SoapDocument& document_;
  std::vector<XmlNode*> open_;
};

bool SoapDocument::Parse(platform::SaxReader& reader, std::string_view text) {
  ids_.clear();
  nodes_.clear();
  uris_.clear();
  Builder builder(*this);
  return reader.Parse(text, builder).ok();
}

const XmlNode* SoapDocument::BodyElement() const {
  if (nodes_.empty()) return nullptr;
  const XmlNode* envelope = FindChild(nodes_.front(), kSoapEnvelopeNs, "Envelope");
  const XmlNode* body = envelope ? FindChild(*envelope, kSoapEnvelopeNs, "Body") : nullptr;
  return body ? body->firstChild : nullptr;
}

bool SoapDocument::IsFault() const {
  const XmlNode* element = BodyElement();
  return element && element->uri == kSoapEnvelopeNs && element->name == "Fault";
}

const XmlNode* SoapDocument::Resolve(const XmlNode* node) const {
  // A reference names an element that carries the value itself; chains are not followed.
  if (!node || node->href.empty()) return node;
  const auto found = ids_.find(node->href);
  if (found == ids_.end()) return nullptr;
  return found->second->href.empty() ? found->second : nullptr;
}

const XmlNode* SoapDecoder::Child(const XmlNode& parent, std::string_view name) const {
  const XmlNode* found = nullptr;
  for (const XmlNode* child : parent.Children())
    if (child->name == name) found = child;
  return document_.Resolve(found);
}

bool SoapDecoder::Int(const XmlNode* node, int32_t& value) const {
  node = document_.Resolve(node);
  if (!node || node->nil) return false;
  std::string_view text = Trimmed(node->text);
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool SoapDecoder::Bool(const XmlNode* node, bool& value) const {
  node = document_.Resolve(node);
  if (!node || node->nil) return false;
  const std::string_view text = Trimmed(node->text);
  if (text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

bool SoapDecoder::String(const XmlNode* node, Text& value) const {
  node = document_.Resolve(node);
  if (!node || node->nil)
    value.reset();
  else
    value = platform::Utf8ToWide(node->text);
  return true;
}

template <class T, size_t N>
bool SoapDecoder::Fields(const XmlNode& node, T& value, const Field<T> (&fields)[N]) const {
  if (node.nil) return true;
  for (const XmlNode* child : node.Children()) {
    for (const Field<T>& field : fields) {
      if (child->name != field.name) continue;
      if (!field.read(*this, document_.Resolve(child), value)) return false;
      break;
    }
  }
  return true;
}

// The field tables name each structure's wire fields; an unknown element is skipped.
using D = SoapDecoder;

bool SoapDecoder::Read(const XmlNode& node, Info& value) const {
  static const Field<Info> fields[] = {
      {"type", [](const D& d, const XmlNode* n, Info& v) { return d.String(n, v.type); }},
      {"vali", [](const D& d, const XmlNode* n, Info& v) { return d.Int(n, v.vali); }},
      {"vals", [](const D& d, const XmlNode* n, Info& v) { return d.String(n, v.vals); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, No& value) const {
  static const Field<No> fields[] = {
      {"type", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.type); }},
      {"cn", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.cn); }},
      {"dn", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.dn); }},
      {"e164", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.e164); }},
      {"h323", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.h323); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, Group& value) const {
  static const Field<Group> fields[] = {
      {"group", [](const D& d, const XmlNode* n, Group& v) { return d.String(n, v.group); }},
      {"active", [](const D& d, const XmlNode* n, Group& v) { return d.Bool(n, v.active); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, UserInfo& value) const {
  static const Field<UserInfo> fields[] = {
      {"guid", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.guid); }},
      {"active", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Bool(n, v.active); }},
      {"state", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.state); }},
      {"channel", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.channel); }},
      {"alert", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.alert); }},
      {"cn", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.cn); }},
      {"dn", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.dn); }},
      {"type", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.type); }},
      {"e164", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.e164); }},
      {"h323", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.h323); }},
      {"groups", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Array(n, v.groups); }},
      {"info", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, CallInfo& value) const {
  static const Field<CallInfo> fields[] = {
      {"user", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.user); }},
      {"call", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.call); }},
      {"reg", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.reg); }},
      {"active", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Bool(n, v.active); }},
      {"state", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.state); }},
      {"No", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Array(n, v.no); }},
      {"msg", [](const D& d, const XmlNode* n, CallInfo& v) { return d.String(n, v.msg); }},
      {"info", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, RegInfo& value) const {
  static const Field<RegInfo> fields[] = {
      {"active", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Bool(n, v.active); }},
      {"user", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Int(n, v.user); }},
      {"reg", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Int(n, v.reg); }},
      {"hw", [](const D& d, const XmlNode* n, RegInfo& v) { return d.String(n, v.hw); }},
      {"soap", [](const D& d, const XmlNode* n, RegInfo& v) { return d.String(n, v.soap); }},
      {"info", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, fields);
}

bool SoapDecoder::Read(const XmlNode& node, AnyInfo& value) const {
  static const Field<AnyInfo> fields[] = {
      {"user", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.user); }},
      {"call", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.call); }},
      {"reg", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.reg); }},
      {"info", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, fields);
}

}  // namespace pbxsoap
