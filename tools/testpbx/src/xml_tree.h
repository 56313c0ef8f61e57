// A small namespace-aware element tree over expat, for the requests the test PBX receives and
// the Admin commands inside them. No DTDs: a document with a DOCTYPE is refused.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testpbx::xml {

inline constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kSoapEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";

struct QName {
  std::string ns;
  std::string local;
  bool operator==(const QName&) const = default;
};

struct Attribute {
  QName name;
  std::string value;
  // For xsi:type and soapenc:arrayType the namespace of the value's prefix, resolved where the
  // attribute stood (QName values cannot be resolved later).
  std::string valueNs;
};

struct Element {
  QName name;
  std::vector<Attribute> attributes;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;

  const Attribute* FindAttribute(std::string_view ns, std::string_view local) const;
  const Element* FindChild(std::string_view local) const;  // first child of that local name
};

struct ParseResult {
  std::unique_ptr<Element> root;
  std::string error;  // empty on success
};

ParseResult Parse(std::string_view text);

// Escapes a text for element content and attribute values.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escaped(std::string_view text);

}  // namespace testpbx::xml
