// Decoding: a recursive parser that builds the tree in place over the caller's buffer.
#include <array>
#include <cstring>

#include "xml_io.h"
#include "xml_text.h"

using xml_text::IsSpace;

// Parses one item (text or element) per ParseItem call. Every failure sets the error flag;
// an end tag ends the items of an element without one.
class xml_io::Parser {
 public:
  Parser(xml_io& tree, char* text) : tree_(tree), p_(text) {}

  // False at an end tag (no error) or on failure (failed() true).
  bool ParseItem(uint16_t parent);
  bool failed() const { return error_; }
  char* position() const { return p_; }

 private:
  struct Id {
    const char* value;
    uint16_t entry;
  };

  bool Fail() {
    error_ = true;
    return false;
  }
  bool AtEnd() const { return *p_ == '\0'; }
  void SkipSpace() {
    while (IsSpace(*p_)) ++p_;
  }
  bool SkipPast(const char* opener, const char* closer);
  bool ParseText(uint16_t parent);
  bool ParseElement(uint16_t parent);
  bool ParseAttribute(uint16_t element, const char*& href);
  bool ParseContent(uint16_t element);
  bool AddReference(uint16_t element, const char* href);
  bool NewEntry(uint8_t kind, uint16_t parent, const char* text, size_t field,
                uint16_t* index = nullptr);

  xml_io& tree_;
  char* p_;
  bool error_ = false;
  // The value of an "id" attribute, waiting for the next text entry.
  const char* waitingId_ = nullptr;
  std::array<Id, kMaxIds> ids_{};
  size_t idCount_ = 0;
};

bool xml_io::decode() {
  if (count_ != 0 || cursor_ == nullptr) return false;
  Parser parser(*this, cursor_);
  const bool parsed = parser.ParseItem(kNone);
  cursor_ = parser.position();
  if (parser.failed()) error_ = true;
  return parsed && !error_ && count_ > 0 && get_kind(0) == kElement;
}

bool xml_io::Parser::NewEntry(uint8_t kind, uint16_t parent, const char* text, size_t field,
                              uint16_t* index) {
  if (field > kMaxLength || !tree_.can_append(parent, 1)) return Fail();
  const uint16_t added = tree_.append(kind, parent, text, field);
  if (index != nullptr) *index = added;
  return true;
}

// Skips comments ("<!--" ... "-->") or processing instructions ("<?" ... "?>") at the
// cursor. The opener's '<' becomes a terminator: it ends a text that runs up to it.
bool xml_io::Parser::SkipPast(const char* opener, const char* closer) {
  const size_t openerLength = std::strlen(opener);
  while (std::strncmp(p_, opener, openerLength) == 0) {
    const char* close = std::strstr(p_ + openerLength, closer);
    if (close == nullptr) return Fail();
    *p_ = '\0';
    p_ = const_cast<char*>(close) + std::strlen(closer);
    SkipSpace();
  }
  return true;
}

bool xml_io::Parser::ParseItem(uint16_t parent) {
  SkipSpace();
  if (AtEnd()) return Fail();
  // Comments are skipped only before processing instructions, as the PBX writes them.
  if (!SkipPast("<!--", "-->") || !SkipPast("<?", "?>")) return false;
  if (AtEnd()) return Fail();
  if (*p_ != '<') return ParseText(parent);
  if (p_[1] == '/') return false;
  return ParseElement(parent);
}

bool xml_io::Parser::ParseText(uint16_t parent) {
  char* start = p_;
  while (!AtEnd() && *p_ != '<') ++p_;
  const size_t length = xml_text::DecodeEntitiesInPlace(start, static_cast<size_t>(p_ - start));
  uint16_t index = kNone;
  if (!NewEntry(kRaw, parent, start, length, &index)) return false;
  if (waitingId_ != nullptr) {
    if (idCount_ == ids_.size()) return Fail();
    ids_[idCount_++] = Id{waitingId_, index};
    waitingId_ = nullptr;
  }
  return true;
}

bool xml_io::Parser::ParseElement(uint16_t parent) {
  *p_++ = '\0';  // ends a text before the tag in place
  const char* name = p_;
  while (!AtEnd() && !IsSpace(*p_) && *p_ != '/' && *p_ != '>') ++p_;
  if (!xml_text::IsName(name, static_cast<size_t>(p_ - name))) return Fail();
  uint16_t element = kNone;
  if (!NewEntry(kElement, parent, name, 0, &element)) return false;

  const char* href = nullptr;
  for (;;) {
    bool spaced = false;
    while (IsSpace(*p_)) {
      *p_++ = '\0';
      spaced = true;
    }
    if (AtEnd()) return Fail();
    if (*p_ == '>') {
      *p_++ = '\0';
      return ParseContent(element);
    }
    if (*p_ == '/') {
      if (p_[1] != '>') return Fail();
      p_[0] = p_[1] = '\0';
      p_ += 2;
      return AddReference(element, href);
    }
    if (!spaced || !ParseAttribute(element, href)) return Fail();
  }
}

bool xml_io::Parser::ParseAttribute(uint16_t element, const char*& href) {
  const char* name = p_;
  while (!AtEnd() && !IsSpace(*p_) && *p_ != '=' && *p_ != '>' && *p_ != '/') ++p_;
  char* nameEnd = p_;
  if (!xml_text::IsName(name, static_cast<size_t>(nameEnd - name))) return Fail();
  SkipSpace();
  if (*p_ != '=') return Fail();
  ++p_;
  SkipSpace();
  const char quote = *p_;
  if (quote != '"' && quote != '\'') return Fail();
  *nameEnd = '\0';
  char* value = ++p_;
  while (!AtEnd() && *p_ != quote) ++p_;
  if (AtEnd()) return Fail();
  *p_++ = '\0';
  const size_t length = xml_text::DecodeEntitiesInPlace(value, std::strlen(value));
  if (!tree_.can_append(element, 2)) return Fail();
  if (!NewEntry(kAttribute, element, name, 1) || !NewEntry(kQuoted, element, value, length)) {
    return false;
  }
  if (std::strcmp(name, "id") == 0) waitingId_ = value;
  if (std::strcmp(name, "href") == 0) href = value;
  return true;
}

// An empty element that refers to "#id" gets the text registered for that id (or an empty
// text when the id comes later or never) as its content.
bool xml_io::Parser::AddReference(uint16_t element, const char* href) {
  if (href == nullptr || href[0] != '#') return true;
  for (size_t i = 0; i < idCount_; ++i) {
    if (std::strcmp(ids_[i].value, href + 1) == 0) {
      const uint16_t target = ids_[i].entry;
      return NewEntry(kRaw, element, tree_.get_text(target), tree_.get_length(target));
    }
  }
  return NewEntry(kRaw, element, nullptr, 0);
}

bool xml_io::Parser::ParseContent(uint16_t element) {
  while (ParseItem(element)) {
  }
  if (error_) return false;
  // At "</": the end tag. An empty name closes any element.
  *p_ = '\0';
  p_ += 2;
  char* name = p_;
  while (!AtEnd() && *p_ != '>') ++p_;
  if (AtEnd()) return Fail();
  *p_++ = '\0';
  char* nameEnd = name;
  while (*nameEnd != '\0' && !IsSpace(*nameEnd)) ++nameEnd;
  *nameEnd = '\0';
  if (*name != '\0' && std::strcmp(name, tree_.get_text(element)) != 0) return Fail();
  return true;
}
