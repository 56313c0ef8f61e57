// Writes one SOAP 1.1 RPC/encoded request: the envelope, the operation element and its
// in-parameters, unqualified, in the order they are added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pbxsoap {

class SoapRequestWriter {
 public:
  // operationNamespace qualifies the operation element (prefix snp). The library sends no
  // arrays: the optional Info[] parameters are left out, which the PBX reads as empty.
  SoapRequestWriter(std::string_view operation, std::string_view operationNamespace);

  void Int(std::string_view name, int32_t value);
  void Bool(std::string_view name, bool value);
  // A null text goes out as a nil element.
  void String(std::string_view name, const char16_t* text);

  // The finished body, or false when a text could not be written as XML (an unpaired
  // surrogate or a control character XML cannot carry).
  bool Finish(std::string& body);

 private:
  void Open(std::string_view name);
  void Close(std::string_view name);

  std::string body_;
  std::string operation_;
  bool failed_ = false;
};

// Appends the UTF-16 text as escaped UTF-8 XML character data (also safe inside a quoted
// attribute value). False, with nothing appended, when a character cannot be carried by XML.
bool AppendEscapedXml(std::string& out, std::u16string_view text);
// The same for text that is UTF-8 already (settings such as the namespace URIs).
bool AppendEscapedXml(std::string& out, std::string_view utf8);

}  // namespace pbxsoap
