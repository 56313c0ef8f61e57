#include "soap_document.h"

#include <algorithm>
#include <cstring>

namespace pbxsoap {

namespace {

constexpr char kSchemaInstanceNs[] = "http://www.w3.org/2001/XMLSchema-instance";
// Far deeper than any answer of the PBX nests; a document past it is not an answer.
constexpr size_t kMaxDepth = 64;
// An answer uses a few dozen names and a handful of namespaces: tables that grew past this with a
// strange answer start afresh with the next.
constexpr size_t kKeptNames = 1024;
// What an entry of a name table's index costs beside the name itself (node, hash, bucket).
constexpr size_t kIndexEntryBytes = 48;

// Makes a store's capacity `capacity` items, taking the new buffer from the budget before the old
// one is given back (both exist while the items move).
template <class Store>
bool Reserve(Store& store, size_t capacity, AnswerBudget& budget) {
  using Item = typename Store::value_type;
  if (capacity <= store.capacity()) return true;
  if (!budget.Take(capacity * sizeof(Item))) return false;
  const size_t old = store.capacity() * sizeof(Item);
  store.reserve(capacity);
  budget.GiveBack(old);
  return true;
}

// Room for `needed` items: doubling as stores do, but never past what the budget has left.
template <class Store>
bool Room(Store& store, size_t needed, AnswerBudget& budget) {
  using Item = typename Store::value_type;
  if (needed <= store.capacity()) return true;
  const size_t affordable = budget.Left() / sizeof(Item);
  const size_t doubled = std::max<size_t>(store.capacity() * 2, 64);
  return Reserve(store, std::max(needed, std::min(doubled, affordable)), budget);
}

// Whether a '<' at `at` may open a start tag (its next byte does not end an element, open a
// comment or section, or an instruction).
inline unsigned MayOpen(const unsigned char* bytes, size_t at) {
  const unsigned char next = bytes[at + 1];
  return (bytes[at] == '<') & (next != '/') & (next != '!') & (next != '?');
}

// An upper bound on the elements of a document: every '<' that may open a start tag. It looks at
// every byte of every answer, so it counts without branches, in blocks of a fixed length that the
// compiler turns into vector instructions (a block's count fits its byte).
size_t CountStartTags(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  constexpr size_t kBlock = 128;
  size_t count = 0;
  size_t at = 0;
  for (; at + kBlock < text.size(); at += kBlock) {
    unsigned char block = 0;
    for (size_t i = 0; i < kBlock; ++i) block += MayOpen(bytes, at + i);
    count += block;
  }
  for (; at + 1 < text.size(); ++at) count += MayOpen(bytes, at);
  return count;
}

}  // namespace

// ---- NameTable ---------------------------------------------------------------------------------

bool NameTable::InternSlowly(std::string_view name, AnswerBudget& budget, uint32_t& index) {
  auto found = index_.find(name);
  if (found == index_.end()) {
    const size_t cost = name.size() + sizeof(std::string) + kIndexEntryBytes;
    if (names_.size() >= capacity_ || !budget.Take(cost)) return false;
    const auto added = static_cast<uint32_t>(names_.size());
    found = index_.emplace(names_.emplace_back(name), added).first;
    bytesHeld_ += cost;
  }
  index = found->second;
  if (name.empty())
    empty_ = index;
  else
    Remember(name, found->first, index);
  return true;
}

// Files the reader's place of a name, over an entry for the same place that named another name.
// Places of earlier documents stay until the table is half full; then it starts afresh.
void NameTable::Remember(std::string_view name, std::string_view copy, uint32_t index) {
  for (size_t slot = SeenSlot(name.data());; slot = (slot + 1) % kSeen) {
    Seen& seen = seen_[slot];
    if (seen.text == name.data()) {
      seen = Seen{name.data(), copy, index, document_};
      return;
    }
    if (!seen.text) {
      if (seenCount_ >= kSeen / 2) {
        ForgetSeen();
        seen_[SeenSlot(name.data())] = Seen{name.data(), copy, index, document_};
      } else {
        seen = Seen{name.data(), copy, index, document_};
      }
      ++seenCount_;
      return;
    }
  }
}

void NameTable::ForgetSeen() {
  seen_.fill(Seen{});
  seenCount_ = 0;
}

void NameTable::Clear() {
  index_.clear();
  names_.clear();
  empty_ = kNone;
  ForgetSeen();
  bytesHeld_ = 0;
}

// ---- Builder -----------------------------------------------------------------------------------

// Builds the tree from the reader's events.
class SoapDocument::Builder : public platform::SaxHandler {
 public:
  Builder(SoapDocument& document, std::string_view text, AnswerBudget& budget)
      : document_(document), text_(text), budget_(budget) {}

  bool StartElement(const platform::SaxElement& element) override {
    if (depth_ > kMaxDepth) return false;
    std::vector<XmlNode>& nodes = document_.nodes_;
    if (childless_) DropText(nodes[open_[depth_ - 1]]);
    const auto index = static_cast<uint32_t>(nodes.size());
    XmlNode node;
    uint32_t name = 0;
    uint32_t uri = 0;
    if (!document_.names_.Intern(element.localName, budget_, name) ||
        !document_.uris_.Intern(element.uri, budget_, uri))
      return false;
    node.name = static_cast<uint16_t>(name);
    node.uri = static_cast<uint8_t>(uri);
    if (!element.attributes.empty() && !ReadAttributes(element, index, node)) return false;
    if (nodes.size() == nodes.capacity() && !GrowNodes()) return false;
    nodes.push_back(node);
    open_[depth_++] = index;
    childless_ = true;
    return true;
  }

  bool EndElement(std::string_view, std::string_view) override {
    document_.nodes_[open_[--depth_]].end = static_cast<uint32_t>(document_.nodes_.size());
    childless_ = false;  // the element around it has a child now
    return true;
  }

  // Text is kept for elements without children only: a SOAP value is either simple (text) or a
  // structure or array (elements), whose character data is layout.
  bool Characters(std::string_view piece) override {
    if (!childless_) return true;
    // The pieces of one text arrive one after the other, with nothing else stored in between.
    uint32_t offset = 0;
    if (!Store(piece, offset)) return false;
    XmlNode& node = document_.nodes_[open_[depth_ - 1]];
    if (node.textLength == 0) node.text = offset;
    node.textLength += static_cast<uint32_t>(piece.size());
    return true;
  }

 private:
  // The layout before an element's first child: it lies at the end of the store.
  void DropText(XmlNode& node) {
    if (node.textLength == 0) return;
    document_.text_.Drop(node.textLength);
    node.textLength = 0;
  }

  // The id, href and xsi:nil attributes; the rest are the encoding's business, not the value's.
  bool ReadAttributes(const platform::SaxElement& element, uint32_t index, XmlNode& node) {
    for (const platform::SaxAttribute& a : element.attributes) {
      if (a.uri == kSchemaInstanceNs && a.localName == "nil" && (a.value == "1" || a.value == "true"))
        node.flags |= XmlNode::kNil;
      if (!a.uri.empty()) continue;
      if (a.localName == "id" && !a.value.empty() && !AddId(a.value, index)) return false;
      if (a.localName == "href" && a.value.starts_with('#')) {
        if (!AddReference(a.value.substr(1), index)) return false;
        node.flags |= XmlNode::kReference;
      }
    }
    return true;
  }

  // A text kept in the text store (character data, or an attribute value); its offset.
  bool Store(std::string_view value, uint32_t& offset) {
    TextStore& text = document_.text_;
    const size_t size = text.size();
    if (text.capacity() - size < value.size() && !Room(text, size + value.size(), budget_)) return false;
    offset = static_cast<uint32_t>(size);
    text.Append(value);
    return true;
  }

  bool AddId(std::string_view value, uint32_t node) {
    uint32_t offset = 0;
    std::vector<Id>& ids = document_.ids_;
    if (!Store(value, offset) || !Room(ids, ids.size() + 1, budget_)) return false;
    ids.push_back(Id{offset, static_cast<uint32_t>(value.size()), node});
    return true;
  }

  bool AddReference(std::string_view id, uint32_t node) {
    uint32_t offset = 0;
    std::vector<Reference>& references = document_.references_;
    if (!Store(id, offset) || !Room(references, references.size() + 1, budget_)) return false;
    references.push_back(Reference{node, offset, static_cast<uint32_t>(id.size()), 0});
    return true;
  }

  // The element store is made once, at the most this document can need, when what the last
  // answer left is too small: no second copy while it grows, and no pass over the text when the
  // link reads answers of a size it has read before.
  bool GrowNodes() {
    std::vector<XmlNode>& nodes = document_.nodes_;
    if (counted_) return Room(nodes, nodes.size() + 1, budget_);
    counted_ = true;
    return Reserve(nodes, std::max(CountStartTags(text_) + 1, nodes.size() + 1), budget_);
  }

  SoapDocument& document_;
  std::string_view text_;
  AnswerBudget& budget_;
  bool counted_ = false;  // whether the element store has been made for the whole document
  // The open elements, innermost last; the first stands for the document.
  std::array<uint32_t, kMaxDepth + 1> open_{};
  size_t depth_ = 1;
  bool childless_ = false;  // whether the innermost open element has no child element yet
};

// ---- SoapDocument ------------------------------------------------------------------------------

SoapDocument::SoapDocument() : names_(size_t{1} << 16), uris_(size_t{1} << 8) {}

bool SoapDocument::Parse(platform::SaxReader& reader, const std::string& text, AnswerBudget& budget) {
  Clear();
  if (names_.size() > kKeptNames) names_.Clear();
  if (uris_.size() > kKeptNames) uris_.Clear();
  names_.NextDocument();
  uris_.NextDocument();
  // What the last answer left is this one's to use, as far as its budget goes.
  if (BytesHeld() > budget.Left()) Release();
  budget.Take(BytesHeld());
  uint32_t none = 0;
  bool ok = names_.Intern("", budget, none) && uris_.Intern("", budget, none);
  ok = ok && Reserve(nodes_, 1, budget);
  if (ok) {
    nodes_.emplace_back();
    Builder builder(*this, text, budget);
    ok = reader.Parse(text, builder).ok() && ResolveReferences();
  }
  if (!ok) {
    Clear();
    return false;
  }
  nodes_[0].end = static_cast<uint32_t>(nodes_.size());
  return true;
}

bool SoapDocument::ResolveReferences() {
  if (references_.empty()) return true;
  const auto idText = [this](const Id& id) { return TextAt(id.text, id.length); };
  // Sorted by value, and by document order within one value: the first element of an id is the
  // one it names.
  std::sort(ids_.begin(), ids_.end(), [&](const Id& a, const Id& b) {
    const int order = idText(a).compare(idText(b));
    return order < 0 || (order == 0 && a.node < b.node);
  });
  for (Reference& reference : references_) {
    const std::string_view wanted = TextAt(reference.text, reference.length);
    const auto found = std::lower_bound(ids_.begin(), ids_.end(), wanted,
                                        [&](const Id& id, std::string_view value) { return idText(id) < value; });
    // A reference to nothing, or to another reference (chains are not followed): not an answer.
    if (found == ids_.end() || idText(*found) != wanted || nodes_[found->node].IsReference()) return false;
    reference.target = found->node;
  }
  return true;
}

const XmlNode* SoapDocument::Resolve(const XmlNode* node) const {
  if (!node || !node->IsReference()) return node;
  const uint32_t index = Index(*node);
  const auto found = std::lower_bound(references_.begin(), references_.end(), index,
                                      [](const Reference& r, uint32_t wanted) { return r.node < wanted; });
  return &nodes_[found->target];
}

bool SoapDocument::Contains(const XmlNode& ancestor, const XmlNode& node) const {
  const uint32_t index = Index(node);
  return Index(ancestor) <= index && index < ancestor.end;
}

const XmlNode* SoapDocument::BodyElement() const {
  if (nodes_.empty()) return nullptr;
  const auto findChild = [this](const XmlNode& parent, std::string_view name) -> const XmlNode* {
    for (const XmlNode* child : Children(parent))
      if (Uri(*child) == kSoapEnvelopeNs && Name(*child) == name) return child;
    return nullptr;
  };
  const XmlNode* envelope = findChild(nodes_.front(), "Envelope");
  const XmlNode* body = envelope ? findChild(*envelope, "Body") : nullptr;
  return body && body->end > Index(*body) + 1 ? body + 1 : nullptr;
}

bool SoapDocument::IsFault() const {
  const XmlNode* element = BodyElement();
  return element && Uri(*element) == kSoapEnvelopeNs && Name(*element) == "Fault";
}

size_t SoapDocument::ChildCount(const XmlNode& node) const {
  size_t count = 0;
  for ([[maybe_unused]] const XmlNode* child : Children(node)) ++count;
  return count;
}

size_t SoapDocument::BytesHeld() const {
  return nodes_.capacity() * sizeof(XmlNode) + text_.capacity() + ids_.capacity() * sizeof(Id) +
         references_.capacity() * sizeof(Reference) + names_.BytesHeld() + uris_.BytesHeld();
}

void SoapDocument::Clear() {
  nodes_.clear();
  text_.clear();
  ids_.clear();
  references_.clear();
}

void SoapDocument::Release() {
  std::vector<XmlNode>().swap(nodes_);
  text_.Release();
  std::vector<Id>().swap(ids_);
  std::vector<Reference>().swap(references_);
  names_.Clear();
  uris_.Clear();
  arrays_->Release();
}

}  // namespace pbxsoap
