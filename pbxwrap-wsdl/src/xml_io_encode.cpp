// Writing a tree or subtree as XML text, into a string or into a bounded buffer.
#include <cstring>
#include <string_view>

#include "xml_io.h"
#include "xml_text.h"

namespace {

class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Put(std::string_view text) { out_.append(text); }

 private:
  std::string& out_;
};

// Writes into [pos, end) and stops for good at the first piece that does not fit.
class BufferSink {
 public:
  BufferSink(char* pos, const char* end) : pos_(pos), end_(end) {}
  void Put(std::string_view text) {
    if (overflow_ || text.size() > static_cast<size_t>(end_ - pos_)) {
      overflow_ = true;
      return;
    }
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
  }
  bool overflow() const { return overflow_; }
  char* pos() const { return pos_; }

 private:
  char* pos_;
  const char* end_;
  bool overflow_ = false;
};

// What a byte must be written as, or an empty view when it goes as it is. Attribute values
// keep tab and line breaks as references, since a reader turns literal ones into blanks.
std::string_view Escape(char c, bool attribute) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&#38;";
    case '"': return attribute ? "&#34;" : std::string_view();
    case '\t': return attribute ? "&#9;" : std::string_view();
    case '\n': return attribute ? "&#10;" : std::string_view();
    case '\r': return attribute ? "&#13;" : std::string_view();
    default: return {};
  }
}

template <class Sink>
class TreeWriter {
 public:
  TreeWriter(const xml_io& tree, Sink& sink) : tree_(tree), sink_(sink) {}

  void Entry(uint16_t index) {
    switch (tree_.get_kind(index)) {
      case xml_io::kElement: Element(index); break;
      case xml_io::kAttribute: Attribute(index); break;
      case xml_io::kQuoted: Quoted(index); break;
      case xml_io::kRaw: Text(index, false); break;
      default: break;
    }
  }

 private:
  void Element(uint16_t index) {
    const std::string_view name = tree_.get_text(index);
    sink_.Put("<");
    sink_.Put(name);
    bool hasContent = false;
    for (uint16_t i = First(index); i != xml_io::kNone; i = Next(index, i)) {
      const uint8_t kind = tree_.get_kind(i);
      if (kind == xml_io::kAttribute) Attribute(i);
      hasContent = hasContent || kind == xml_io::kElement || kind == xml_io::kRaw;
    }
    if (!hasContent) {
      sink_.Put("/>");
      return;
    }
    sink_.Put(">");
    for (uint16_t i = First(index); i != xml_io::kNone; i = Next(index, i)) {
      const uint8_t kind = tree_.get_kind(i);
      if (kind == xml_io::kElement) Element(i);
      if (kind == xml_io::kRaw) Text(i, false);
    }
    sink_.Put("</");
    sink_.Put(name);
    sink_.Put(">");
  }

  // A decoded attribute has length 1, a built one its name's length; 0 is never written.
  void Attribute(uint16_t index) {
    if (tree_.get_length(index) == 0 || tree_.get_kind(index + 1) != xml_io::kQuoted) return;
    sink_.Put(" ");
    sink_.Put(tree_.get_text(index));
    sink_.Put("=");
    Quoted(static_cast<uint16_t>(index + 1));
  }

  void Quoted(uint16_t index) {
    sink_.Put("\"");
    Text(index, true);
    sink_.Put("\"");
  }

  void Text(uint16_t index, bool attribute) {
    const char* text = tree_.get_text(index);
    if (text == nullptr) return;
    const std::string_view value(text, tree_.get_length(index));
    size_t run = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string_view escaped = Escape(value[i], attribute);
      if (escaped.empty()) continue;
      sink_.Put(value.substr(run, i - run));
      sink_.Put(escaped);
      run = i + 1;
    }
    sink_.Put(value.substr(run));
  }

  uint16_t First(uint16_t element) const { return tree_.get_first(xml_io::kAnyKind, element); }
  uint16_t Next(uint16_t element, uint16_t after) const {
    return tree_.get_next(xml_io::kAnyKind, element, after);
  }

  const xml_io& tree_;
  Sink& sink_;
};

}  // namespace

void xml_io::encode(std::string& out) const { encode_from(0, out); }

std::string xml_io::encode() const {
  std::string out;
  encode(out);
  return out;
}

bool xml_io::encode_from(uint16_t index, std::string& out) const {
  if (!valid(index)) return false;
  StringSink sink(out);
  TreeWriter<StringSink>(*this, sink).Entry(index);
  return true;
}

bool xml_io::encode_element(uint16_t index, char*& cursor, const char* end) const {
  if (cursor == nullptr || end <= cursor) return false;
  *cursor = '\0';
  if (!valid(index)) return false;
  // One byte stays free for the terminator.
  BufferSink sink(cursor, end - 1);
  TreeWriter<BufferSink>(*this, sink).Entry(index);
  if (sink.overflow()) {
    *cursor = '\0';
    return false;
  }
  *sink.pos() = '\0';
  cursor = sink.pos();
  return true;
}
