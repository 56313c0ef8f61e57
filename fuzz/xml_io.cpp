// Fuzz target: the compact XML tree decoding a text in place, and what it writes back.
//
// The input, terminated, is decoded from a buffer of exactly its size. A tree that decoded is
// written, and what it wrote must decode again, round after round, into trees whose texts settle
// (see below). The text is also written with encode_element into a buffer of exactly its size
// (it must fit) and into one a byte too small (it must not, and nothing may be written past the
// end).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "xml_io.h"

namespace {

// A writable, terminated copy of exactly the text's size, so that a read or write past it shows.
std::unique_ptr<char[]> Terminated(const char* text, size_t size) {
  std::unique_ptr<char[]> copy(new char[size + 1]);
  std::memcpy(copy.get(), text, size);
  copy[size] = '\0';
  return copy;
}

// A broken promise is a finding: it is named, then the target fails as a crash would.
void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// Writes the root element into a buffer of `capacity` bytes; true when it fit.
bool EncodeInto(const xml_io& tree, size_t capacity, const std::string& expected) {
  std::unique_ptr<char[]> buffer(new char[capacity]);
  char* cursor = buffer.get();
  const bool fit = tree.encode_element(0, cursor, buffer.get() + capacity);
  if (fit) {
    Require(std::string(buffer.get(), cursor) == expected && *cursor == '\0', "what fits is the text encode() writes, terminated");
  } else {
    Require(cursor == buffer.get() && *cursor == '\0', "what does not fit leaves a terminator at the start");
  }
  return fit;
}

// The text of the tree decoded from a text written before.
std::string Rewritten(const std::string& text) {
  std::unique_ptr<char[]> copy = Terminated(text.data(), text.size());
  xml_io tree(copy.get());
  Require(tree.decode(), "an encoded tree decodes");
  return tree.encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> input = Terminated(reinterpret_cast<const char*>(data), size);
  xml_io tree(input.get());
  if (!tree.decode()) return 0;

  // A writing need not give back the input's tree: character data loses its leading blanks when
  // it is read (also a tab written as "&#9;"), and a reference to an id that never came is an
  // empty text under an empty element, written as an element with content, which is read
  // without one (and written empty again). From the second writing on the text must therefore
  // come back every second round, and every text written must decode.
  const std::string first = Rewritten(tree.encode());
  const std::string second = Rewritten(first);
  const std::string third = Rewritten(second);
  Require(Rewritten(third) == second, "a written tree comes back every second round");

  std::unique_ptr<char[]> copy = Terminated(second.data(), second.size());
  xml_io reread(copy.get());
  Require(reread.decode(), "an encoded tree decodes");
  const std::string written = reread.encode();
  Require(EncodeInto(reread, written.size() + 1, written), "the encoding fits a buffer of its size");
  Require(!EncodeInto(reread, written.size(), written), "the encoding does not fit a byte less");
  return 0;
}
