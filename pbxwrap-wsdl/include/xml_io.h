// The compact XML tree: at most 512 entries in one fixed-size object, no allocation while
// reading or navigating.
//
// A tree is either decoded from a text buffer, which is parsed in place (terminators are
// written into the buffer and the entries point into it), or built by appending entries in
// document order. Entries are addressed by 16-bit index; kNone means "no entry" in every
// result and "the document level" as a parent argument.
//
// Texts are 8-bit. The tree never owns them: a decoded tree needs its buffer alive and
// unchanged, a built tree needs the strings it was given (xmlEncodeBuf keeps copies).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class xml_io {
 public:
  static constexpr uint16_t kCapacity = 512;
  static constexpr uint16_t kNone = 0xffff;
  static constexpr uint8_t kAnyKind = 255;
  // The length and size field of an entry has 12 bits; longer texts are refused.
  static constexpr size_t kMaxLength = 0xfff;
  // Ids that a decode can register for references ("href" to "#id").
  static constexpr size_t kMaxIds = 32;
  // Length argument meaning "up to the text's terminator".
  static constexpr size_t kTerminated = 0xffff;

  enum Kind : uint8_t {
    kElement = 0,
    kAttribute = 1,  // always followed by its value entry
    kQuoted = 2,     // an attribute's value
    kRaw = 3,        // character data
  };

  // An empty tree for building.
  xml_io() = default;
  // A tree that decode() reads from `buffer`: writable, terminated, alive while the tree is.
  explicit xml_io(char* buffer) : cursor_(buffer) {}

  // Parses the first element of the buffer. True when it parsed and entry 0 is an element.
  // Malformed input, more than kCapacity entries, more than kMaxIds ids or a text longer
  // than kMaxLength set failed() and give false; the entries made so far stay. Only a fresh
  // tree decodes.
  bool decode();
  bool failed() const { return error_; }
  // Where decode() stopped: behind the root element.
  const char* cursor() const { return cursor_; }
  uint16_t count() const { return count_; }

  // ---- navigation (children of `parent`, stepping over whole subtrees) ----
  // The first child of that kind (kAnyKind: any).
  uint16_t get_first(uint8_t kind, uint16_t parent) const;
  // The next child of that kind after `after`, which must be a child of `parent`.
  uint16_t get_next(uint8_t kind, uint16_t parent, uint16_t after) const;
  // The first child element named `name`. With a prefix the element's name must be
  // "<p>:<name>" where <p> equals the first characters of `prefix`.
  uint16_t get_tag(uint16_t parent, const char* name, const char* prefix = nullptr) const;
  // The next child element after `after` named exactly `name`.
  uint16_t get_next_tag(uint16_t parent, const char* name, uint16_t after) const;
  // The value of the element's attribute `name`, or null.
  const char* get_attrib(uint16_t element, const char* name) const;
  // The entry index of that value, or 0 when the attribute is missing.
  uint16_t get_attrib_index(uint16_t element, const char* name) const;

  // ---- entries ----
  // The name (element, attribute) or text (values, character data); null for no entry.
  const char* get_text(uint16_t index) const;
  uint8_t get_kind(uint16_t index) const;
  // Text length of a value or character data; subtree size of an element.
  size_t get_length(uint16_t index) const;
  uint16_t get_parent(uint16_t index) const;  // kNone at document level
  bool is_marked(uint16_t index) const;
  // The next entry on the same level: behind an element's subtree, else the next one.
  uint16_t next_index(uint16_t index) const;

  // ---- building (appending in document order) ----
  // Appends an element or character data as the last entry of `parent`'s subtree. kNone
  // when refused: out of document order (only the last open element takes children, and
  // only one root exists), tree full, a name that is not an XML name, a text longer than
  // kMaxLength or holding bytes XML cannot carry. Attributes go through add_attrib.
  uint16_t add(uint8_t kind, uint16_t parent, const char* text, size_t length = kTerminated);
  uint16_t add_tag(uint16_t parent, const char* name) { return add(kElement, parent, name); }
  uint16_t add_content(uint16_t parent, const char* text, size_t length = kTerminated) {
    return add(kRaw, parent, text, length);
  }
  // Appends the attribute and its value (both or neither); returns the value's index.
  uint16_t add_attrib(uint16_t element, const char* name, const char* value,
                      size_t length = kTerminated);
  // Appends a copy of another tree's entry with its subtree (an attribute with its value):
  // the way to put a piece of a decoded reply into a new command. The copy points at the
  // source's texts, which must outlive this tree. Returns the new index, kNone when refused.
  uint16_t add_copy(uint16_t parent, const xml_io& source, uint16_t index);
  // Replaces an entry's text (a name must stay a name); the length of a value or character
  // data follows the new text. Returns the index, kNone when refused.
  uint16_t set_text(uint16_t index, const char* text);
  void mark(uint16_t index);

  // ---- writing (every value and character data escaped; no white space added) ----
  // Appends the whole tree; an empty tree appends nothing.
  void encode(std::string& out) const;
  std::string encode() const;
  // Appends the subtree of one entry; false when there is no such entry.
  bool encode_from(uint16_t index, std::string& out) const;
  // Writes one entry's subtree and a terminator into [cursor, end) and moves the cursor to
  // the terminator. When it does not fit: false, the cursor stays and a terminator is put
  // there; nothing is written at or past `end`.
  bool encode_element(uint16_t index, char*& cursor, const char* end) const;

 protected:
  // Appends one entry at the end of `parent`'s subtree without looking at the text.
  uint16_t append(uint8_t kind, uint16_t parent, const char* text, size_t field);
  // True when `count` more entries fit behind `parent`'s subtree.
  bool can_append(uint16_t parent, size_t count) const;

 private:
  class Parser;

  struct Entry {
    uint32_t tag = 0;  // kind 0-3, size or length 4-15, mark 16-19, parent 20-31
    const char* text = nullptr;
  };

  bool valid(uint16_t index) const { return index < count_; }
  uint16_t field(uint16_t index) const;
  void set_field(uint16_t index, size_t value);
  // Children of `parent` lie in [first, end); false when `parent` is no element.
  bool child_range(uint16_t parent, uint16_t& first, uint16_t& end) const;
  uint16_t find_attrib(uint16_t element, const char* name) const;

  char* cursor_ = nullptr;
  bool error_ = false;
  uint16_t count_ = 0;
  std::array<Entry, kCapacity> entries_{};
};
