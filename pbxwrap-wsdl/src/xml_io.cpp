// Navigation and building of the XML tree.
#include "xml_io.h"

#include <cstring>

#include "xml_text.h"

namespace {

// An entry's tag packs the kind in bits 0-3, the field in bits 4-15, the mark in bits 16-19 and
// the parent's index in bits 20-31.
constexpr uint32_t kKindMask = 0xf;
constexpr int kFieldShift = 4;
constexpr uint32_t kFieldMask = 0xfff;
constexpr int kMarkShift = 16;
constexpr uint32_t kMarkMask = 0xf;
constexpr int kParentShift = 20;
// All parent bits set stand for "no parent"; append writes this for kNone and get_parent turns it
// back.
constexpr uint32_t kDocumentParent = 0xfff;

// Without a prefix the whole stored name must match, so "a" does not find "ns:a". With one, the
// part after the first colon is compared with the name, and an entry without a colon never
// matches.
bool NameMatches(const char* entryName, const char* name, const char* prefix) {
  if (prefix == nullptr) return std::strcmp(entryName, name) == 0;
  const char* colon = std::strchr(entryName, ':');
  if (colon == nullptr || std::strcmp(colon + 1, name) != 0) return false;
  return std::strncmp(entryName, prefix, static_cast<size_t>(colon - entryName)) == 0;
}

// The length of a text put into the tree, or kNone when the text cannot go into XML: too
// long for the length field, or holding a byte XML cannot carry (a terminator inside an
// explicit length among them).
size_t AcceptedTextLength(const char* text, size_t length) {
  // A null text passes as empty, but not together with an explicit length above 0.
  if (text == nullptr) return length == 0 || length == xml_io::kTerminated ? 0 : xml_io::kNone;
  if (length == xml_io::kTerminated) length = std::strlen(text);
  if (length > xml_io::kMaxLength) return xml_io::kNone;
  for (size_t i = 0; i < length; ++i) {
    if (!xml_text::IsCarriable(text[i])) return xml_io::kNone;
  }
  return length;
}

bool IsNameText(const char* name) {
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  // The length limit is needed because add_attrib stores the name's length in the 12-bit field.
  return length <= xml_io::kMaxLength && xml_text::IsName(name, length);
}

}  // namespace

// ---- entries ------------------------------------------------------------------------------

uint16_t xml_io::field(uint16_t index) const {
  return static_cast<uint16_t>((entries_[index].tag >> kFieldShift) & kFieldMask);
}

void xml_io::set_field(uint16_t index, size_t value) {
  uint32_t& tag = entries_[index].tag;
  // Masking first keeps a value above 0xfff from spilling into the mark and parent bits.
  const uint32_t bits = (static_cast<uint32_t>(value) & kFieldMask) << kFieldShift;
  tag = (tag & ~(kFieldMask << kFieldShift)) | bits;
}

const char* xml_io::get_text(uint16_t index) const {
  return valid(index) ? entries_[index].text : nullptr;
}

uint8_t xml_io::get_kind(uint16_t index) const {
  // An invalid index gives kAnyKind, so a caller may test the kind of index + 1 at the end of the
  // tree without a check of its own.
  return valid(index) ? static_cast<uint8_t>(entries_[index].tag & kKindMask) : kAnyKind;
}

// For an element this is the number of entries below it at every depth, not the length of its
// name.
size_t xml_io::get_length(uint16_t index) const { return valid(index) ? field(index) : 0; }

uint16_t xml_io::get_parent(uint16_t index) const {
  if (!valid(index)) return kNone;
  const uint32_t parent = entries_[index].tag >> kParentShift;
  return parent == kDocumentParent ? kNone : static_cast<uint16_t>(parent);
}

bool xml_io::is_marked(uint16_t index) const {
  return valid(index) && ((entries_[index].tag >> kMarkShift) & kMarkMask) != 0;
}

void xml_io::mark(uint16_t index) {
  if (!valid(index)) return;
  uint32_t& tag = entries_[index].tag;
  tag = (tag & ~(kMarkMask << kMarkShift)) | (1u << kMarkShift);
}

uint16_t xml_io::next_index(uint16_t index) const {
  if (!valid(index)) return kNone;
  // Skips an element's whole subtree: an element at 2 with field 3 covers entries 3 to 5, so the
  // next is 6. From an attribute the step leads to its quoted value.
  return static_cast<uint16_t>(index + 1 + (get_kind(index) == kElement ? field(index) : 0));
}

// ---- navigation ---------------------------------------------------------------------------

bool xml_io::child_range(uint16_t parent, uint16_t& first, uint16_t& end) const {
  // For kNone the range is the whole array; stepping through it with next_index still visits
  // top-level entries only.
  if (parent == kNone) {
    first = 0;
    end = count_;
    return true;
  }
  if (get_kind(parent) != kElement) return false;
  first = static_cast<uint16_t>(parent + 1);
  end = next_index(parent);
  return true;
}

uint16_t xml_io::get_first(uint8_t kind, uint16_t parent) const {
  uint16_t first = 0;
  uint16_t end = 0;
  if (!child_range(parent, first, end)) return kNone;
  for (uint16_t i = first; i < end; i = next_index(i)) {
    if (kind == kAnyKind || get_kind(i) == kind) return i;
  }
  return kNone;
}

uint16_t xml_io::get_next(uint8_t kind, uint16_t parent, uint16_t after) const {
  uint16_t first = 0;
  uint16_t end = 0;
  // `after` has to be a direct child of `parent`. The range check also lets a deeper entry
  // through, and the walk would then go on among that entry's siblings.
  if (!child_range(parent, first, end) || after < first || after >= end) return kNone;
  for (uint16_t i = next_index(after); i < end; i = next_index(i)) {
    if (kind == kAnyKind || get_kind(i) == kind) return i;
  }
  return kNone;
}

uint16_t xml_io::get_tag(uint16_t parent, const char* name, const char* prefix) const {
  if (name == nullptr) return kNone;
  for (uint16_t i = get_first(kElement, parent); i != kNone; i = get_next(kElement, parent, i)) {
    if (NameMatches(entries_[i].text, name, prefix)) return i;
  }
  return kNone;
}

uint16_t xml_io::get_next_tag(uint16_t parent, const char* name, uint16_t after) const {
  if (name == nullptr) return kNone;
  for (uint16_t i = get_next(kElement, parent, after); i != kNone;
       i = get_next(kElement, parent, i)) {
    // Compares the full stored name including any prefix, as get_tag does when it is given none.
    if (std::strcmp(entries_[i].text, name) == 0) return i;
  }
  return kNone;
}

uint16_t xml_io::find_attrib(uint16_t element, const char* name) const {
  // kNone must be refused here, since child_range would take it for the top level.
  if (name == nullptr || element == kNone) return kNone;
  for (uint16_t i = get_first(kAttribute, element); i != kNone;
       i = get_next(kAttribute, element, i)) {
    // The value sits directly behind its attribute, so the result is the index of the value, not
    // of the name.
    if (std::strcmp(entries_[i].text, name) == 0 && get_kind(i + 1) == kQuoted) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return kNone;
}

const char* xml_io::get_attrib(uint16_t element, const char* name) const {
  const uint16_t value = find_attrib(element, name);
  return value == kNone ? nullptr : entries_[value].text;
}

uint16_t xml_io::get_attrib_index(uint16_t element, const char* name) const {
  const uint16_t value = find_attrib(element, name);
  // 0 can mean "not found" because a value comes after both its element and its attribute and so
  // never has index 0.
  return value == kNone ? 0 : value;
}

// ---- building -----------------------------------------------------------------------------

bool xml_io::can_append(uint16_t parent, size_t count) const {
  if (count_ + count > kCapacity) return false;
  // Only an empty tree takes a top-level entry, so there is a single root.
  if (parent == kNone) return count_ == 0;
  // The parent's subtree must end where the array ends. With element 1 inside element 0 and two
  // entries in all, both still accept children; once entry 2 is added to element 0, element 1 is
  // closed, as next_index(1) is 2 and count_ is 3.
  return get_kind(parent) == kElement && next_index(parent) == count_;
}

// Checks nothing itself, so can_append has to succeed first. It stores the pointer and not a copy:
// the text must live as long as the tree uses it.
uint16_t xml_io::append(uint8_t kind, uint16_t parent, const char* text, size_t fieldValue) {
  const uint16_t index = count_;
  const uint32_t parentField = parent == kNone ? kDocumentParent : parent;
  entries_[index].tag = (kind & kKindMask) |
                        ((static_cast<uint32_t>(fieldValue) & kFieldMask) << kFieldShift) |
                        (parentField << kParentShift);
  entries_[index].text = text;
  ++count_;
  // Every ancestor's size grows by one, or next_index would end their subtrees before the new
  // entry.
  for (uint16_t ancestor = parent; ancestor != kNone; ancestor = get_parent(ancestor)) {
    set_field(ancestor, field(ancestor) + 1u);
  }
  return index;
}

uint16_t xml_io::add(uint8_t kind, uint16_t parent, const char* text, size_t length) {
  if (!can_append(parent, 1)) return kNone;
  if (kind == kElement) return IsNameText(text) ? append(kElement, parent, text, 0) : kNone;
  // Attributes are refused here because they need a value entry behind them, which add_attrib
  // supplies.
  if (kind != kRaw) return kNone;
  const size_t accepted = AcceptedTextLength(text, length);
  if (accepted == kNone) return kNone;
  return append(kRaw, parent, text == nullptr ? "" : text, accepted);
}

uint16_t xml_io::add_attrib(uint16_t element, const char* name, const char* value,
                            size_t length) {
  // Room for both entries is checked up front, so a name is never stored without its value.
  if (element == kNone || !can_append(element, 2) || !IsNameText(name)) return kNone;
  const size_t accepted = AcceptedTextLength(value, length);
  if (accepted == kNone) return kNone;
  // IsNameText rules out an empty name, so this length is not 0, which the writer would skip.
  append(kAttribute, element, name, std::strlen(name));
  return append(kQuoted, element, value == nullptr ? "" : value, accepted);
}

uint16_t xml_io::add_copy(uint16_t parent, const xml_io& source, uint16_t index) {
  const uint8_t kind = source.get_kind(index);
  if (kind == kQuoted || kind == kAnyKind) return kNone;  // a value goes with its attribute
  if (kind == kAttribute && source.get_kind(index + 1) != kQuoted) return kNone;
  const uint16_t end =
      kind == kAttribute ? static_cast<uint16_t>(index + 2) : source.next_index(index);
  // The whole range is checked before the first append, so a refused copy leaves the tree
  // unchanged.
  if (end > source.count_ || !can_append(parent, end - index)) return kNone;
  const uint16_t first = count_;
  for (uint16_t i = index; i < end; ++i) {
    const uint16_t sourceParent = source.get_parent(i);
    // Parents inside the copied range move with it: copying from index 5 to 2 turns parent 6 into
    // 3. Entries whose parent lies outside, such as the top one, go under `parent`.
    const bool inside = sourceParent != kNone && sourceParent >= index && sourceParent < end;
    const uint16_t copiedParent =
        inside ? static_cast<uint16_t>(first + (sourceParent - index)) : parent;
    // Sizes of the copied elements grow again as their entries are appended.
    const uint8_t entryKind = source.get_kind(i);
    // Text pointers are shared with the source, so the texts must outlive both trees.
    append(entryKind, copiedParent, source.entries_[i].text,
           entryKind == kElement ? 0 : source.field(i));
  }
  return first;
}

uint16_t xml_io::set_text(uint16_t index, const char* text) {
  if (!valid(index)) return kNone;
  const uint8_t kind = get_kind(index);
  // A new name leaves the field alone, because in an element it holds the subtree's size.
  if (kind == kElement || kind == kAttribute) {
    if (!IsNameText(text)) return kNone;
  } else {
    const size_t accepted = AcceptedTextLength(text, kTerminated);
    if (accepted == kNone) return kNone;
    // The length must follow the new text, since the writer goes by it and not by the terminator.
    set_field(index, accepted);
    if (text == nullptr) text = "";
  }
  entries_[index].text = text;
  return index;
}
