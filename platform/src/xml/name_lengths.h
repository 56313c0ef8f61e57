// The lengths of the names libxml2 hands to SAX2 callbacks, measured once per name and parse.
//
// libxml2 takes element and attribute names, prefixes and namespace URIs from its parse's
// dictionary: one place per distinct text, kept until the parse's context is freed. So the same
// place comes again for every element of a name, and the length found for it the first time
// holds for the rest of the parse. A small table remembers the lengths by place; an entry made
// during another parse (whose dictionary may have lain at the same addresses) does not count.
#pragma once

#include <libxml/xmlstring.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::xml_detail {

class NameLengths {
 public:
  // Forgets what the last parse's dictionary held.
  void NextParse() {
    if (++parse_ == 0) {  // wrapped: an old entry could carry this number again
      entries_.fill(Entry{});
      parse_ = 1;
    }
  }

  // The name as a view; empty for a null name.
  std::string_view operator()(const xmlChar* name) {
    if (!name) return {};
    Entry& entry = entries_[Slot(name)];
    if (entry.name != name || entry.parse != parse_) {
      entry = Entry{name, static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(name))), parse_};
    }
    return {reinterpret_cast<const char*>(name), entry.length};
  }

 private:
  struct Entry {
    const xmlChar* name = nullptr;
    uint32_t length = 0;
    uint32_t parse = 0;  // never 0 for an entry made during a parse
  };
  // A document names a few dozen distinct texts; one that names more only measures some again.
  static constexpr size_t kEntries = 256;
  // The dictionary packs names a few bytes apart: a multiplicative hash spreads them.
  static size_t Slot(const xmlChar* name) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 56);
  }
  static_assert(kEntries == 256, "Slot keeps 8 bits");

  std::array<Entry, kEntries> entries_{};
  uint32_t parse_ = 1;
};

}  // namespace platform::xml_detail
