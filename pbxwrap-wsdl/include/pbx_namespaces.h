// The two namespace URIs of the PBX's SOAP interface.
//
// They must match the PBX's interface description, so they are settings of the library rather
// than constants of the encoder: the method namespace qualifies every operation element and
// every structure type; the port namespace qualifies only the operation elements of Echo and
// UserEnd. The test PBX starts with the same defaults.
#pragma once

#include <string>
#include <string_view>

namespace pbxsoap {

inline constexpr char kDefaultMethodNamespace[] = "urn:brenmoor:pbx:user";
inline constexpr char kDefaultPortNamespace[] = "urn:brenmoor:pbx:port";

// UserEnd's SOAPAction does not follow the "<method namespace>#<operation>" rule.
inline constexpr char kUserEndSoapAction[] = "capeconnect:pbx:pbxPortType#UserEnd";

struct Namespaces {
  std::string method = kDefaultMethodNamespace;
  std::string port = kDefaultPortNamespace;
};

// Whether a text can serve as a namespace URI: 1 to 255 printable ASCII characters without
// blanks or double quotes. The method namespace goes into the quoted SOAPAction header as it
// is, so a quote or a line break there would rewrite the request's headers.
bool IsUsableNamespace(std::string_view uri);

// The namespaces requests are written with and answers are checked against. Set them before
// the first request (they are read once per request).
Namespaces CurrentNamespaces();
void SetNamespaces(Namespaces namespaces);

}  // namespace pbxsoap
