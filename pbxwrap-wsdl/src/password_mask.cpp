#include "password_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pbxsoap {

namespace {

// Every traced SOAP body is scanned: one table look-up a character rather than a chain of
// comparisons. Names are ASCII; anything above it (UTF-8 bytes, UTF-16 units) ends a name.
constexpr std::array<bool, 128> kNameChars = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':';
  return table;
}();

template <class C>
bool IsNameChar(C c) {
  const auto code = static_cast<std::make_unsigned_t<C>>(c);
  return code < kNameChars.size() && kNameChars[code];
}

// Names are made of IsNameChar characters, all ASCII: compared in place, without a lower-case
// copy of every name of a body.
template <class C>
bool EndsWithNoCase(std::basic_string_view<C> name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const size_t from = name.size() - tail.size();
  for (size_t k = 0; k < tail.size(); ++k) {
    const C c = name[from + k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c) != static_cast<C>(tail[k])) return false;
  }
  return true;
}

template <class C>
bool IsPasswordName(std::basic_string_view<C> name) {
  // Every form below ends in "w" or "d": most names of a body are refused by their last letter.
  const C last = name.empty() ? C{} : name.back();
  if (last != 'w' && last != 'W' && last != 'd' && last != 'D') return false;
  if ((name.size() == 2 && EndsWithNoCase(name, "pw")) || EndsWithNoCase(name, "-pw") || EndsWithNoCase(name, "_pw") ||
      EndsWithNoCase(name, ":pw"))
    return true;
  return EndsWithNoCase(name, "pwd") || EndsWithNoCase(name, "passwd") || EndsWithNoCase(name, "password");
}

template <class C>
bool At(std::basic_string_view<C> s, size_t pos, std::string_view what) {
  if (pos > s.size() || s.size() - pos < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (s[pos + k] != static_cast<C>(what[k])) return false;
  return true;
}

template <class C>
size_t Find(std::basic_string_view<C> s, size_t from, std::string_view what) {
  for (size_t k = from; k < s.size(); ++k)
    if (At(s, k, what)) return k;
  return s.size();
}

template <class C>
size_t SkipSpaces(std::basic_string_view<C> s, size_t k) {
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  return k;
}

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

// "/gk-pwd value": up to white space or anything that ends a value in XML.
template <class C>
bool OptionValue(std::basic_string_view<C> s, size_t nameBegin, size_t nameEnd, Span& value) {
  if (nameBegin == 0 || s[nameBegin - 1] != '/' || nameEnd >= s.size() || s[nameEnd] != ' ') return false;
  size_t k = SkipSpaces(s, nameEnd);
  value.begin = k;
  while (k < s.size() && s[k] != ' ' && s[k] != '\t' && s[k] != '\r' && s[k] != '\n' && s[k] != '<' &&
         s[k] != '&' && s[k] != '"' && s[k] != '\'')
    ++k;
  value.end = k;
  return value.end > value.begin;
}

// pwd="value", pwd='value', and their escaped forms pwd=&quot;value&quot;.
template <class C>
bool AttributeValue(std::basic_string_view<C> s, size_t nameEnd, Span& value) {
  size_t k = SkipSpaces(s, nameEnd);
  if (k >= s.size() || s[k] != '=') return false;
  k = SkipSpaces(s, k + 1);
  for (std::string_view quote : {"\"", "'", "&quot;", "&apos;"}) {
    if (!At(s, k, quote)) continue;
    value.begin = k + quote.size();
    value.end = Find(s, value.begin, quote);
    return true;
  }
  return false;
}

// <pwd>value</pwd> and &lt;pwd&gt;value&lt;/pwd&gt;.
template <class C>
bool ElementContent(std::basic_string_view<C> s, size_t nameBegin, size_t nameEnd, Span& value) {
  std::string_view close;
  std::string_view next;
  if (nameBegin >= 1 && s[nameBegin - 1] == '<') {
    close = ">";
    next = "<";
  } else if (nameBegin >= 4 && At(s, nameBegin - 4, "&lt;")) {
    close = "&gt;";
    next = "&lt;";
  } else {
    return false;
  }
  const size_t tagEnd = Find(s, nameEnd, close);
  if (tagEnd >= s.size() || (tagEnd > 0 && s[tagEnd - 1] == '/')) return false;
  value.begin = tagEnd + close.size();
  value.end = Find(s, value.begin, next);
  return true;
}

// Every password name ends in "w" or "d" (IsPasswordName): the pass looks only at the name
// characters of those two letters that end a name, instead of walking every name of the body
// (most characters of a body are name characters, and the walk from name to name mispredicted a
// branch at every boundary).
template <class C>
bool EndsNameInWOrD(std::basic_string_view<C> s, size_t k) {
  const auto folded = static_cast<std::make_unsigned_t<C>>(s[k]) | 0x20u;
  return (folded == 'w' || folded == 'd') && (k + 1 == s.size() || !IsNameChar(s[k + 1]));
}

// Whether a byte of the word, case folded, is "w" or "d" (a word without a zero byte after the
// exclusive or has no byte that borrows into its top bit).
inline bool MayHoldWOrD(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  const uint64_t folded = word | (kOnes * 0x20);
  const uint64_t w = folded ^ (kOnes * 'w');
  const uint64_t d = folded ^ (kOnes * 'd');
  return ((((w - kOnes) & ~w) | ((d - kOnes) & ~d)) & kTops) != 0;
}

// A narrow body is read eight bytes a step up to a word that holds one of the letters.
template <class C>
size_t NextNameEndingInWOrD(std::basic_string_view<C> s, size_t from) {
  size_t k = from;
  while (k < s.size()) {
    if constexpr (sizeof(C) == 1) {
      uint64_t word = 0;
      while (k + sizeof word <= s.size() && (std::memcpy(&word, s.data() + k, sizeof word), !MayHoldWOrD(word)))
        k += sizeof word;
    }
    const size_t stop = sizeof(C) == 1 ? std::min(s.size(), k + 8) : s.size();
    for (; k < stop; ++k)
      if (EndsNameInWOrD(s, k)) return k;
  }
  return s.size();
}

// One pass: the text between the values hidden goes over in one piece. A name is a run of name
// characters; a hidden value never ends in front of a name character, so the run found from a
// name's end back to where the pass stands is the whole name.
template <class C>
void Hide(std::basic_string_view<C> s, std::basic_string<C>& out) {
  out.clear();
  out.reserve(s.size());
  size_t copied = 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t last = NextNameEndingInWOrD(s, i);
    if (last == s.size()) break;
    const size_t nameEnd = last + 1;
    size_t nameBegin = last;
    while (nameBegin > i && IsNameChar(s[nameBegin - 1])) --nameBegin;
    Span value;
    const bool found = IsPasswordName(s.substr(nameBegin, nameEnd - nameBegin)) &&
                       (OptionValue(s, nameBegin, nameEnd, value) || AttributeValue(s, nameEnd, value) ||
                        ElementContent(s, nameBegin, nameEnd, value));
    if (!found) {
      i = nameEnd;
      continue;
    }
    out.append(s.substr(copied, value.begin - copied));
    for (const char* p = kPasswordHidden; *p; ++p) out += static_cast<C>(*p);
    i = copied = value.end;
  }
  out.append(s.substr(copied));
}

}  // namespace

std::string HidePasswords(std::string_view text) {
  std::string out;
  Hide(text, out);
  return out;
}

std::u16string HidePasswords(std::u16string_view text) {
  std::u16string out;
  Hide(text, out);
  return out;
}

void HidePasswords(std::string_view text, std::string& out) { Hide(text, out); }

}  // namespace pbxsoap
