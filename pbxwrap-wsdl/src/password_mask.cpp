#include "password_mask.h"

#include <algorithm>
#include <cctype>

namespace pbxsoap {

namespace {

template <class C>
bool IsNameChar(C c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

template <class C>
bool IsPasswordName(std::basic_string_view<C> name) {
  std::string lower;
  for (C c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&](std::string_view tail) {
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (lower == "pw" || endsWith("-pw") || endsWith("_pw") || endsWith(":pw")) return true;
  return endsWith("pwd") || endsWith("passwd") || endsWith("password");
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

template <class C>
std::basic_string<C> Hide(std::basic_string_view<C> s) {
  std::basic_string<C> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (!IsNameChar(s[i]) || (i > 0 && IsNameChar(s[i - 1]))) {
      out += s[i++];
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < s.size() && IsNameChar(s[nameEnd])) ++nameEnd;
    out.append(s.substr(i, nameEnd - i));
    Span value;
    const bool found = IsPasswordName(s.substr(i, nameEnd - i)) &&
                       (OptionValue(s, i, nameEnd, value) || AttributeValue(s, nameEnd, value) ||
                        ElementContent(s, i, nameEnd, value));
    if (!found) {
      i = nameEnd;
      continue;
    }
    out.append(s.substr(nameEnd, value.begin - nameEnd));
    for (const char* p = kPasswordHidden; *p; ++p) out += static_cast<C>(*p);
    i = value.end;
  }
  return out;
}

}  // namespace

std::string HidePasswords(std::string_view text) { return Hide(text); }
std::u16string HidePasswords(std::u16string_view text) { return Hide(text); }

}  // namespace pbxsoap
