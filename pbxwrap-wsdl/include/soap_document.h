// The element tree of one SOAP answer, built from the platform's SAX reader.
//
// Compact, because the answer is not trusted: an element is 16 bytes in one array in document
// order (its subtree follows it), names and namespaces are indexes into small tables of the
// distinct ones, character data lies in one text store, and the rare id/href attributes live in
// tables of their own. Every store is taken from the answer's budget, and a document keeps its
// stores from one answer to the next, so a link reads its answers without allocating once it has
// seen one of their size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "answer_budget.h"
#include "array_pool.h"
#include "platform/sax_reader.h"
#include "text_store.h"

namespace pbxsoap {

inline constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// One element. Its name, namespace and text are read through its document.
struct XmlNode {
  uint32_t text = 0;        // where its character data starts in the document's text store
  uint32_t textLength = 0;
  uint32_t end = 0;         // index behind its last descendant
  uint16_t name = 0;        // index in the document's table of names
  uint8_t uri = 0;          // index in the document's table of namespaces
  uint8_t flags = 0;

  static constexpr uint8_t kNil = 1;        // xsi:nil="1" or "true"
  static constexpr uint8_t kReference = 2;  // href="#id": the value is the element of that id
  bool Nil() const { return flags & kNil; }
  bool IsReference() const { return flags & kReference; }
};
static_assert(sizeof(XmlNode) == 16);

// Distinct texts (element names, namespace URIs) by index, each stored once.
class NameTable {
 public:
  explicit NameTable(size_t capacity) : capacity_(capacity) {}
  // The index of `name`, added when new (taken from the budget); false when the table is full or
  // the budget spent.
  bool Intern(std::string_view name, AnswerBudget& budget, uint32_t& index) {
    if (name.empty()) {
      if (empty_ == kNone) return InternSlowly(name, budget, index);
      index = empty_;
      return true;
    }
    for (size_t slot = SeenSlot(name.data());; slot = (slot + 1) % kSeen) {
      Seen& seen = seen_[slot];
      if (seen.text == name.data()) {
        // Within one document the reader keeps one place per name; a place filed during an
        // earlier document may hold another name now, so there the text is compared once.
        if (seen.document == document_ && seen.name.size() == name.size()) {
          index = seen.index;
          return true;
        }
        if (seen.name == name) {
          seen.document = document_;
          index = seen.index;
          return true;
        }
        break;
      }
      if (!seen.text) break;
    }
    return InternSlowly(name, budget, index);
  }
  // The names that follow are another document's.
  void NextDocument() {
    if (++document_ == 0) ForgetSeen();  // wrapped: an old place could carry this number again
  }
  std::string_view operator[](uint32_t index) const { return names_[index]; }
  size_t size() const { return names_.size(); }
  size_t BytesHeld() const { return bytesHeld_; }
  void Clear();

 private:
  // The names looked up, by where the reader's text lay: a parser hands out one copy of each name
  // it has seen, and the next document's parser mostly the same places again, so most look-ups
  // end here after a comparison, without hashing the text. Open addressing, at most half full;
  // forgotten when full.
  struct Seen {
    const char* text = nullptr;  // where the reader's text lay
    std::string_view name;       // the table's copy
    uint32_t index = 0;
    uint32_t document = 0;  // the document in which the place last held this name
  };
  static constexpr size_t kSeen = 128;
  static constexpr uint32_t kNone = UINT32_MAX;
  // Names lie a few bytes apart in the parser's store: a multiplicative hash spreads them.
  static size_t SeenSlot(const char* text) {
    return (reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ull) >> 57;
  }
  static_assert(kSeen == 128, "SeenSlot keeps 7 bits");

  bool InternSlowly(std::string_view name, AnswerBudget& budget, uint32_t& index);
  void Remember(std::string_view name, std::string_view copy, uint32_t index);
  void ForgetSeen();

  size_t capacity_;
  size_t bytesHeld_ = 0;
  std::deque<std::string> names_;  // a deque: the index's views stay valid as it grows
  std::unordered_map<std::string_view, uint32_t> index_;
  uint32_t empty_ = kNone;  // the index of the empty name, once interned
  std::array<Seen, kSeen> seen_{};
  size_t seenCount_ = 0;
  uint32_t document_ = 0;
};

class SoapDocument {
 public:
  SoapDocument();
  SoapDocument(const SoapDocument&) = delete;
  SoapDocument& operator=(const SoapDocument&) = delete;

  // False when the text is not well-formed XML, nests deeper than any answer does, names an id
  // that no element has (or an element that is itself a reference), or would cost more than the
  // budget (then budget.Exhausted()). The document is empty after a failure.
  // A std::string, so that the reader parses it where it lies.
  bool Parse(platform::SaxReader& reader, const std::string& text, AnswerBudget& budget);

  // The first element inside Envelope/Body, or null when the document is not a SOAP envelope
  // with a body element.
  const XmlNode* BodyElement() const;
  // Whether the body element is a SOAP fault.
  bool IsFault() const;
  // The element an href names; the node itself when it has none.
  const XmlNode* Resolve(const XmlNode* node) const;
  // Whether `node` lies in the subtree of `ancestor` (or is it).
  bool Contains(const XmlNode& ancestor, const XmlNode& node) const;

  std::string_view Name(const XmlNode& node) const { return names_[node.name]; }
  std::string_view Uri(const XmlNode& node) const { return uris_[node.uri]; }
  std::string_view Text(const XmlNode& node) const { return {text_.data() + node.text, node.textLength}; }

  class ChildRange {
   public:
    class Iterator {
     public:
      Iterator(const XmlNode* nodes, uint32_t index) : nodes_(nodes), index_(index) {}
      const XmlNode* operator*() const { return nodes_ + index_; }
      Iterator& operator++() {
        index_ = nodes_[index_].end;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      const XmlNode* nodes_;
      uint32_t index_;
    };
    ChildRange(const XmlNode* nodes, uint32_t first, uint32_t end) : nodes_(nodes), first_(first), end_(end) {}
    Iterator begin() const { return Iterator(nodes_, first_); }
    Iterator end() const { return Iterator(nodes_, end_); }

   private:
    const XmlNode* nodes_;
    uint32_t first_;
    uint32_t end_;
  };
  ChildRange Children(const XmlNode& node) const {
    return ChildRange(nodes_.data(), Index(node) + 1, node.end);
  }
  size_t ChildCount(const XmlNode& node) const;
  uint32_t Index(const XmlNode& node) const { return static_cast<uint32_t>(&node - nodes_.data()); }

  // Where the decoders of its answers take their arrays' memory from.
  const std::shared_ptr<ArrayPool>& Arrays() const { return arrays_; }

  // The bytes its stores hold now (kept between answers).
  size_t BytesHeld() const;
  // Gives the stores' memory back.
  void Release();

 private:
  class Builder;
  struct Id {
    uint32_t text;  // the id's value in the text store
    uint32_t length;
    uint32_t node;
  };
  struct Reference {
    uint32_t node;
    uint32_t text;  // the id it names, in the text store
    uint32_t length;
    uint32_t target;  // the element of that id, once resolved
  };

  void Clear();
  bool ResolveReferences();
  std::string_view TextAt(uint32_t offset, uint32_t length) const { return {text_.data() + offset, length}; }

  std::vector<XmlNode> nodes_;  // node 0 stands for the document: its children are the top level
  TextStore text_;
  NameTable names_;
  NameTable uris_;
  std::vector<Id> ids_;
  std::vector<Reference> references_;  // in document order of their nodes
  // Not from the budget: its blocks are the arrays' memory, which the decoder takes from the
  // answer's budget as it fills them, and the pool bounds what it keeps.
  std::shared_ptr<ArrayPool> arrays_ = std::make_shared<ArrayPool>();
};

}  // namespace pbxsoap
