// Reads a SOAP 1.1 RPC/encoded answer: the document becomes a small element tree (from the
// platform's SAX reader), and SoapDecoder turns its elements into values and structures.
//
// The decoder is lenient where the encoding allows variation (element order inside a
// structure, array item names, multi-reference values through href/id, unknown elements) and
// strict where a value is concerned: an integer or boolean that does not parse makes the whole
// answer garbled.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pbx_soap_types.h"
#include "platform/sax_reader.h"

namespace pbxsoap {

inline constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// One element of an answer. The document owns every node; a node's children are a chain of
// siblings, so building the tree costs no allocation per child list.
struct XmlNode {
  std::string_view uri;  // one of the document's namespace URIs
  std::string name;      // local name
  std::string text;      // character data directly inside the element
  std::string id;        // SOAP multi-reference target ("id" attribute)
  std::string href;      // SOAP multi-reference ("href" attribute, without the '#')
  bool nil = false;      // xsi:nil="1" or "true"
  XmlNode* firstChild = nullptr;
  XmlNode* lastChild = nullptr;
  XmlNode* next = nullptr;  // the next sibling
  size_t childCount = 0;

  class ChildRange {
   public:
    class Iterator {
     public:
      explicit Iterator(const XmlNode* node) : node_(node) {}
      const XmlNode* operator*() const { return node_; }
      Iterator& operator++() {
        node_ = node_->next;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return node_ != other.node_; }

     private:
      const XmlNode* node_;
    };
    explicit ChildRange(const XmlNode* first) : first_(first) {}
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(nullptr); }

   private:
    const XmlNode* first_;
  };
  ChildRange Children() const { return ChildRange(firstChild); }
};

class SoapDocument {
 public:
  SoapDocument() = default;
  SoapDocument(const SoapDocument&) = delete;
  SoapDocument& operator=(const SoapDocument&) = delete;

  // False when the text is not well-formed XML (or nests deeper than any answer does).
  bool Parse(platform::SaxReader& reader, std::string_view text);

  // The first element inside Envelope/Body, or null when the document is not a SOAP envelope
  // with a body element.
  const XmlNode* BodyElement() const;
  // Whether the body element is a SOAP fault.
  bool IsFault() const;
  // The element an href names (itself when it has none; null when the target is missing).
  const XmlNode* Resolve(const XmlNode* node) const;

 private:
  class Builder;

  // Nodes stay where they are as the deque grows; so do the namespace texts.
  std::deque<XmlNode> nodes_;
  std::deque<std::string> uris_;
  std::unordered_map<std::string_view, const XmlNode*> ids_;
};

class SoapDecoder {
 public:
  explicit SoapDecoder(const SoapDocument& document) : document_(document) {}

  // The (resolved) child element of this local name; the last one when it occurs twice.
  const XmlNode* Child(const XmlNode& parent, std::string_view name) const;

  // Values. A missing node (null) fails for Int and Bool and reads as absent for the rest.
  bool Int(const XmlNode* node, int32_t& value) const;
  bool Bool(const XmlNode* node, bool& value) const;
  bool String(const XmlNode* node, Text& value) const;

  bool Read(const XmlNode& node, Info& value) const;
  bool Read(const XmlNode& node, No& value) const;
  bool Read(const XmlNode& node, Group& value) const;
  bool Read(const XmlNode& node, UserInfo& value) const;
  bool Read(const XmlNode& node, CallInfo& value) const;
  bool Read(const XmlNode& node, RegInfo& value) const;
  bool Read(const XmlNode& node, AnyInfo& value) const;

  // An encoded array: every child element is an item. Missing or nil reads as empty.
  template <class T>
  bool Array(const XmlNode* node, std::vector<T>& items) const {
    items.clear();
    node = document_.Resolve(node);
    if (!node || node->nil) return true;
    items.reserve(node->childCount);
    for (const XmlNode* child : node->Children()) {
      const XmlNode* item = document_.Resolve(child);
      if (!item) return false;
      if (!Read(*item, items.emplace_back())) return false;
    }
    return true;
  }

 private:
  template <class T>
  struct Field {
    std::string_view name;
    bool (*read)(const SoapDecoder&, const XmlNode*, T&);
  };
  template <class T, size_t N>
  bool Fields(const XmlNode& node, T& value, const Field<T> (&fields)[N]) const;

  const SoapDocument& document_;
};

}  // namespace pbxsoap
