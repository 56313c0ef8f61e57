/*
 * Answers a handler's questions about one element: which attribute carries a given namespace and
 * local name, and which namespace a prefixed name in its content belongs to.
 */
#include "platform/sax_reader.h"

namespace platform {

const SaxAttribute* SaxElement::Attribute(std::string_view attrUri, std::string_view attrLocalName) const {
  for (const SaxAttribute& a : attributes) {
    if (a.localName == attrLocalName && a.uri == attrUri) return &a;
  }
  return nullptr;
}

std::optional<SaxQName> SaxElement::ResolveQName(std::string_view qname) const {
  const size_t colon = qname.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
  // Only the first colon splits, so "a:b:c" has prefix "a" and local name "b:c".
  const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  const std::optional<std::string_view> uri = namespaces.Lookup(prefix);
  if (!uri) {
    // An unprefixed name outside any default namespace is in no namespace.
    if (prefix.empty()) return SaxQName{std::string_view(), local};
    // A prefix nobody declared fails the whole name.
    return std::nullopt;
  }
  return SaxQName{*uri, local};
}

}  // namespace platform
