/*
 * Turns XML text into a tree of elements with expat, and escapes text for the way out. Parse feeds
 * the whole document in one call; expat's callbacks reach a TreeBuilder through the user data
 * pointer, and the builder keeps a stack of open elements and the prefixes in scope. The caller
 * gets either a root or an error, never both. Lookups on the finished tree return pointers into
 * it, valid only while the tree lives.
 */
#include "xml_tree.h"

#include <expat.h>

#include <map>

namespace testpbx::xml {
namespace {

// Expat puts this character between namespace and local name. XML 1.0 does not allow it in a
// document, so the first one found is always the right place to cut.
constexpr char kSeparator = '\x01';
// Also limits the recursion when a tree is destroyed, since each element owns its children.
constexpr size_t kMaxDepth = 64;

QName SplitExpatName(const char* name) {
  std::string_view text(name);
  size_t cut = text.find(kSeparator);
  if (cut == std::string_view::npos) return {"", std::string(text)};
  return {std::string(text.substr(0, cut)), std::string(text.substr(cut + 1))};
}

// Builds the tree from expat's callbacks and keeps the in-scope prefixes for QName values.
class TreeBuilder {
 public:
  explicit TreeBuilder(XML_Parser parser) : parser_(parser) {}

  // A null prefix is the default namespace and is kept under the empty string. Expat reports an
  // element's declarations before the element itself, so its own attributes can already use them.
  void StartNamespace(const char* prefix, const char* uri) {
    prefixes_[prefix ? prefix : ""].push_back(uri ? uri : "");
  }
  // Popping brings back the outer meaning of a prefix that an inner element had declared anew.
  void EndNamespace(const char* prefix) {
    auto& stack = prefixes_[prefix ? prefix : ""];
    if (!stack.empty()) stack.pop_back();
  }

  void StartElement(const char* name, const char** attributes) {
    if (stack_.size() >= kMaxDepth) return Fail("document nested too deeply");
    auto element = std::make_unique<Element>();
    element->name = SplitExpatName(name);
    // Expat passes names and values in turn, ended by a null name.
    for (const char** a = attributes; a[0]; a += 2) {
      Attribute attribute{SplitExpatName(a[0]), a[1], ""};
      if (HoldsQName(attribute.name)) attribute.valueNs = ResolvePrefix(attribute.value);
      element->attributes.push_back(std::move(attribute));
    }
    // The plain pointer stays valid when the parent's list of children grows, because only the
    // owning pointers move, not the elements.
    Element* raw = element.get();
    if (stack_.empty()) {
      root_ = std::move(element);
    } else {
      stack_.back()->children.push_back(std::move(element));
    }
    stack_.push_back(raw);
  }

  void EndElement() { stack_.pop_back(); }

  void Characters(const char* text, int length) {
    // Expat may deliver one text in several pieces, hence the append. Text around children is
    // joined: a<b/>c leaves "ac" on the parent.
    if (!stack_.empty()) stack_.back()->text.append(text, static_cast<size_t>(length));
  }

  // Keeps the first reason and stops the parser for good; XML_FALSE means it cannot be resumed.
  void Fail(const char* why) {
    if (error_.empty()) error_ = why;
    XML_StopParser(parser_, XML_FALSE);
  }

  std::unique_ptr<Element> TakeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static bool HoldsQName(const QName& name) {
    return (name.ns == kXsiNs && name.local == "type") ||
           (name.ns == kSoapEncodingNs && name.local == "arrayType");
  }

  // For "q1:UserInfo[3]" the prefix is "q1". A value without a colon takes the default namespace,
  // and an undeclared prefix gives an empty one.
  std::string ResolvePrefix(const std::string& value) const {
    size_t colon = value.find(':');
    std::string prefix = colon == std::string::npos ? "" : value.substr(0, colon);
    auto found = prefixes_.find(prefix);
    if (found == prefixes_.end() || found->second.empty()) return "";
    return found->second.back();
  }

  XML_Parser parser_;
  std::unique_ptr<Element> root_;
  // Open elements, innermost last; root_ owns them.
  std::vector<Element*> stack_;
  std::map<std::string, std::vector<std::string>> prefixes_;
  std::string error_;
};

TreeBuilder& Builder(void* data) { return *static_cast<TreeBuilder*>(data); }

}  // namespace

const Attribute* Element::FindAttribute(std::string_view ns, std::string_view local) const {
  for (const Attribute& attribute : attributes) {
    if (attribute.name.ns == ns && attribute.name.local == local) return &attribute;
  }
  return nullptr;
}

// Compares the local name only, so the child's namespace does not matter.
const Element* Element::FindChild(std::string_view local) const {
  for (const auto& child : children) {
    if (child->name.local == local) return child.get();
  }
  return nullptr;
}

ParseResult Parse(std::string_view text) {
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
  if (!parser) return {nullptr, "out of memory"};
  TreeBuilder builder(parser);
  XML_SetUserData(parser, &builder);
  XML_SetNamespaceDeclHandler(
      parser,
      [](void* d, const char* prefix, const char* uri) { Builder(d).StartNamespace(prefix, uri); },
      [](void* d, const char* prefix) { Builder(d).EndNamespace(prefix); });
  XML_SetElementHandler(
      parser,
      [](void* d, const char* name, const char** attributes) {
        Builder(d).StartElement(name, attributes);
      },
      [](void* d, const char*) { Builder(d).EndElement(); });
  XML_SetCharacterDataHandler(
      parser, [](void* d, const char* s, int len) { Builder(d).Characters(s, len); });
  // A SOAP message must not carry a DTD; refusing it also keeps entity expansion out.
  XML_SetStartDoctypeDeclHandler(
      parser, [](void* d, const char*, const char*, const char*, int) {
        Builder(d).Fail("DOCTYPE not allowed");
      });

  ParseResult result;
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) ==
            XML_STATUS_OK;
  // The builder's reason comes first, because after a stop expat itself would only report that
  // parsing was aborted.
  if (!builder.error().empty()) {
    result.error = builder.error();
  } else if (!ok) {
    result.error = XML_ErrorString(XML_GetErrorCode(parser));
  } else {
    result.root = builder.TakeRoot();
  }
  XML_ParserFree(parser);
  return result;
}

// Works byte by byte, which is right for UTF-8: no byte of a multi-byte character equals one of
// the five escaped here.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

}  // namespace testpbx::xml
