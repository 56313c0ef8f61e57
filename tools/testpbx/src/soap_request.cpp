/*
 * Turns the body and two headers of a SOAP 1.1 call into typed parameters, or into one text that
 * says why the call was refused. ReadRequest checks the content type, parses the XML, finds the
 * operation in a fixed table and lets one Reader walk the envelope, the operation element and its
 * parameters. The table drives the check: parameters have to come with the listed names, in the
 * listed order and with the listed types. The Reader's helpers share one refusal text and hand
 * back default values when they fail, so what they return counts only once failed() has been found
 * false.
 */
#include "soap_request.h"

#include <charconv>

#include "testpbx/test_pbx.h"
#include "xml_tree.h"

namespace testpbx {
namespace {

using xml::Element;

// The order of the parameters in an entry is part of the contract, since Params matches them by
// position. An InfoArray may be omitted from a request only where it is the last parameter. The
// flag after the name selects the second namespace for the operation element, as for Echo and
// UserEnd.
const std::vector<OperationSpec>& Operations() {
  using P = ParamType;
  // Built on the first call and constant afterwards, so the pointers FindOperation gives out stay
  // valid while requests are handled.
  static const std::vector<OperationSpec> operations = {
      {"Initialize", false, {{"user", P::String}, {"appl", P::String}, {"v", P::Boolean},
                             {"v501", P::Boolean}}},
      {"End", false, {{"session", P::Int}}},
      {"Echo", true, {{"session", P::Int}, {"key", P::Int}}},
      {"Version", false, {}},
      {"UserInitialize", false, {{"session", P::Int}, {"user", P::String}, {"xfer", P::Boolean}}},
      {"UserEnd", true, {{"user", P::Int}}},
      {"UserCall", false, {{"user", P::Int}, {"cn", P::String}, {"e164", P::String},
                           {"h323", P::String}, {"reg", P::Int}, {"info", P::InfoArray}}},
      {"UserClear", false, {{"call", P::Int}, {"cause", P::Int}, {"info", P::InfoArray}}},
      {"UserConnect", false, {{"call", P::Int}}},
      {"UserPickup", false, {{"user", P::Int}, {"cn", P::String}, {"call", P::Int},
                             {"group", P::String}, {"reg", P::Int}, {"info", P::InfoArray}}},
      {"UserRedirect", false, {{"call", P::Int}, {"cn", P::String}, {"e164", P::String},
                               {"h323", P::String}, {"info", P::InfoArray}}},
      {"UserReroute", false, {{"call", P::Int}, {"cn", P::String}, {"e164", P::String},
                              {"h323", P::String}, {"info", P::InfoArray}}},
      {"UserTransfer", false, {{"a", P::Int}, {"b", P::Int}}},
      {"UserHold", false, {{"call", P::Int}}},
      {"UserRetrieve", false, {{"call", P::Int}}},
      {"UserCtComplete", false, {{"call", P::Int}, {"e164", P::String}, {"h323", P::String}}},
      {"Admin", false, {{"xml", P::String}}},
      {"FindUser", false, {{"v501", P::String}, {"cn", P::String}, {"h323", P::String},
                           {"e164", P::String}, {"count", P::Int}, {"next", P::Int}}},
      {"Poll", false, {{"session", P::Int}}},
      {"Calls", false, {{"session", P::Int}, {"user", P::String}}},
      {"LocationUrl", false, {{"v501", P::String}, {"loc", P::String}}},
  };
  return operations;
}

// Collects the first reason a request is refused; later checks do nothing once one is found.
class Reader {
 public:
  // Keeps a reference to the namespaces, not a copy: they must outlive the Reader.
  explicit Reader(const Namespaces& namespaces) : ns_(namespaces) {}

  bool failed() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

  // Returns false whatever happens, so that a check can refuse and report its failure in one
  // return statement. The first reason wins because a later one is often just a consequence of it.
  bool Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
    return false;
  }

  // Returns the Body, or null after a refusal. A Body that is returned has exactly one child, and
  // ReadRequest relies on this when it takes children[0] without a test.
  const Element* Body(const Element& envelope) {
    if (envelope.name.ns != xml::kSoapEnvelopeNs || envelope.name.local != "Envelope") {
      Refuse("root element is not a SOAP 1.1 Envelope");
      return nullptr;
    }
    if (envelope.children.size() != 1) {
      Refuse("Envelope must hold exactly one Body and no Header");
      return nullptr;
    }
    const Element& body = *envelope.children[0];
    if (body.name.ns != xml::kSoapEnvelopeNs || body.name.local != "Body") {
      Refuse("Envelope must hold a Body and no Header");
      return nullptr;
    }
    if (body.children.size() != 1) {
      Refuse("Body must hold exactly one operation element");
      return nullptr;
    }
    // The encoding may be declared on the Body or on the operation element; one of the two is
    // enough. A declaration on the Envelope is not looked at.
    if (!HasEncodingStyle(body) && !HasEncodingStyle(*body.children[0])) {
      Refuse("encodingStyle is not SOAP 1.1 encoding");
      return nullptr;
    }
    return &body;
  }

  // Checks the element's namespace and the SOAPAction header against the table entry; the local
  // name has already been matched by FindOperation.
  bool CheckOperation(const Element& element, const OperationSpec& operation,
                      std::string_view soapAction) {
    const std::string& ns = operation.secondNamespace ? ns_.second : ns_.method;
    if (element.name.ns != ns) {
      return Refuse("operation " + std::string(operation.name) + " in namespace '" +
                    element.name.ns + "', expected '" + ns + "'");
    }
    // The action is built from the method namespace even for an operation whose element is in the
    // second one, such as Echo. UserEnd has a fixed action of its own. With a method namespace of
    // "urn:x", Poll needs urn:x#Poll.
    std::string action = std::string(operation.name) == "UserEnd"
                             ? std::string(kUserEndSoapAction)
                             : ns_.method + "#" + operation.name;
    // The header value is compared with its double quotes, so an unquoted action is refused.
    if (soapAction != "\"" + action + "\"") {
      return Refuse("SOAPAction '" + std::string(soapAction) + "' does not match \"" + action +
                    "\"");
    }
    return true;
  }

  // Reads the parameters by position. The result has one entry for each parameter in the table,
  // even when fewer were sent, so callers can index it by the table's order; an omitted trailing
  // array keeps its default value. UserClear lists three parameters ending in an Info[], so it
  // accepts two or three.
  std::vector<ParamValue> Params(const Element& element, const OperationSpec& operation) {
    std::vector<ParamValue> values(operation.in.size());
    size_t given = element.children.size();
    size_t required = operation.in.size();
    // A trailing Info[] may be left out: an absent array reads as empty.
    if (required > 0 && operation.in.back().type == ParamType::InfoArray) --required;
    if (given < required || given > operation.in.size()) {
      Refuse(std::string(operation.name) + " takes " + std::to_string(operation.in.size()) +
             " parameters, got " + std::to_string(given));
      return values;
    }
    // Stops at the first refusal, which leaves the remaining entries at their defaults.
    for (size_t i = 0; i < given && !failed(); ++i) {
      const Element& child = *element.children[i];
      const ParamSpec& spec = operation.in[i];
      // Parameter elements must be in no namespace, unlike the operation element around them. A
      // default xmlns inherited from that element would therefore make them fail here.
      if (!child.name.ns.empty() || child.name.local != spec.name) {
        Refuse("parameter " + std::to_string(i + 1) + " of " + operation.name + " is '" +
               child.name.local + "', expected unqualified '" + spec.name + "'");
        break;
      }
      values[i] = Value(child, spec.type, spec.name);
    }
    return values;
  }

 private:
  static bool HasEncodingStyle(const Element& element) {
    const xml::Attribute* style = element.FindAttribute(xml::kSoapEnvelopeNs, "encodingStyle");
    return style && style->value == xml::kSoapEncodingNs;
  }

  // Cuts blanks from both ends; text of blanks alone gives an empty view. For " 42\n" the first
  // kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. The view points into the
  // caller's text.
  static std::string_view Trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
  }

  static bool IsNil(const Element& element) {
    const xml::Attribute* nil = element.FindAttribute(xml::kXsiNs, "nil");
    return nil && (nil->value == "1" || nil->value == "true");
  }

  // A missing xsi:type is accepted, but one that is present must match. The prefix is ignored in
  // favour of the namespace it stands for, so "xsd:int" and "s:int" are equal when both prefixes
  // are bound to the XSD namespace.
  bool CheckXsiType(const Element& element, std::string_view ns, std::string_view local,
                    const std::string& what) {
    const xml::Attribute* type = element.FindAttribute(xml::kXsiNs, "type");
    if (!type) return true;
    size_t colon = type->value.find(':');
    std::string_view typeLocal = colon == std::string::npos
                                     ? std::string_view(type->value)
                                     : std::string_view(type->value).substr(colon + 1);
    if (type->valueNs != ns || typeLocal != local) {
      return Refuse(what + " has xsi:type '" + type->value + "', expected " + std::string(local));
    }
    return true;
  }

  // Holds for values made of text alone. An href would point to a value elsewhere in the message,
  // and such references are not followed.
  bool CheckSimple(const Element& element, const std::string& what) {
    if (element.FindAttribute("", "href")) return Refuse(what + ": multi-reference values not supported");
    if (!element.children.empty()) return Refuse(what + " must not hold elements");
    return true;
  }

  ParamValue Value(const Element& element, ParamType type, const std::string& what) {
    ParamValue value;
    // Arrays have their own href test because CheckSimple would also refuse the child elements
    // that an array needs.
    if (type == ParamType::InfoArray && element.FindAttribute("", "href")) {
      Refuse(what + ": multi-reference values not supported");
      return value;
    }
    if (type != ParamType::InfoArray && !CheckSimple(element, what)) return value;
    // Nil is settled before the type checks, so a nil array needs no arrayType. Strings and arrays
    // may be nil and keep the default value; an int or boolean may not.
    if (IsNil(element)) {
      if (type != ParamType::String && type != ParamType::InfoArray) Refuse(what + " must not be nil");
      if (!element.children.empty() || !element.text.empty()) Refuse(what + " is nil but not empty");
      return value;
    }
    switch (type) {
      case ParamType::Int:
        if (CheckXsiType(element, xml::kXsdNs, "int", what)) value.i = ReadInt(element.text, what);
        break;
      case ParamType::Boolean:
        if (CheckXsiType(element, xml::kXsdNs, "boolean", what)) value.b = ReadBool(element.text, what);
        break;
      case ParamType::String:
        if (CheckXsiType(element, xml::kXsdNs, "string", what)) value.s = element.text;
        break;
      case ParamType::InfoArray:
        value.infos = ReadInfoArray(element, what);
        break;
    }
    return value;
  }

  // Accepts blanks around the number and a leading plus sign, which from_chars itself does not
  // take. The whole text must be used up and fit 32 bits: "12a" stops early and 2147483648 is out
  // of range, so both are refused.
  int32_t ReadInt(std::string_view text, const std::string& what) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      Refuse(what + " is not an int: '" + std::string(text) + "'");
    }
    return number;
  }

  // Takes the four XSD spellings, in lower case only.
  bool ReadBool(std::string_view text, const std::string& what) {
    text = Trimmed(text);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    Refuse(what + " is not a boolean: '" + std::string(text) + "'");
    return false;
  }

  // Keeps nil apart from empty: a nil element gives nullopt without a refusal, while an empty
  // element gives an empty string. Nullopt also follows a refusal, so failed() has to tell the two
  // apart.
  std::optional<std::string> ReadString(const Element& element, const std::string& what) {
    if (!CheckSimple(element, what)) return std::nullopt;
    if (IsNil(element)) return std::nullopt;
    if (!CheckXsiType(element, xml::kXsdNs, "string", what)) return std::nullopt;
    return element.text;
  }

  std::vector<InfoItem> ReadInfoArray(const Element& element, const std::string& what) {
    std::vector<InfoItem> items;
    if (!CheckXsiType(element, xml::kSoapEncodingNs, "Array", what)) return items;
    const xml::Attribute* arrayType = element.FindAttribute(xml::kSoapEncodingNs, "arrayType");
    // The declared size must equal the number of children: two items need "Info[2]".
    std::string expected = "Info[" + std::to_string(element.children.size()) + "]";
    if (!arrayType || arrayType->valueNs != ns_.method ||
        arrayType->value.substr(arrayType->value.find(':') + 1) != expected) {
      Refuse(what + " needs soapenc:arrayType " + expected + " in the method namespace");
      return items;
    }
    for (const auto& item : element.children) {
      if (!CheckXsiType(*item, ns_.method, "Info", what + " item")) break;
      const auto& fields = item->children;
      if (fields.size() != 3 || fields[0]->name.local != "type" ||
          fields[1]->name.local != "vali" || fields[2]->name.local != "vals") {
        Refuse(what + " item must hold type, vali, vals");
        break;
      }
      InfoItem info;
      info.type = ReadString(*fields[0], what + ".type");
      // Read as an Int parameter, so a nil vali refuses the request, whereas type and vals may be
      // nil.
      info.vali = Value(*fields[1], ParamType::Int, what + ".vali").i;
      info.vals = ReadString(*fields[2], what + ".vals");
      items.push_back(std::move(info));
    }
    return items;
  }

  const Namespaces& ns_;
  std::string refusal_;
};

// The type is compared without case and may be followed by parameters: "Text/XML; charset=utf-8"
// passes, "text/xmlish" does not.
bool IsXmlContentType(std::string_view contentType) {
  std::string_view prefix = "text/xml";
  if (contentType.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(contentType[i])) != prefix[i]) return false;
  }
  return contentType.size() == prefix.size() || contentType[prefix.size()] == ';';
}

}  // namespace

// Matches the exact name, case included; null when the table has no such operation.
const OperationSpec* FindOperation(std::string_view name) {
  for (const OperationSpec& operation : Operations()) {
    if (name == operation.name) return &operation;
  }
  return nullptr;
}

// Either request is set or refusal holds the reason. The steps run from the outside in, because
// each one needs what the one before established.
RequestReading ReadRequest(std::string_view body, std::string_view contentType,
                           std::string_view soapAction, const Namespaces& namespaces) {
  RequestReading reading;
  if (!IsXmlContentType(contentType)) {
    reading.refusal = "Content-Type '" + std::string(contentType) + "' is not text/xml";
    return reading;
  }
  xml::ParseResult parsed = xml::Parse(body);
  if (!parsed.root) {
    reading.refusal = "malformed XML: " + parsed.error;
    return reading;
  }
  Reader reader(namespaces);
  const Element* soapBody = reader.Body(*parsed.root);
  if (!soapBody) {
    reading.refusal = reader.refusal();
    return reading;
  }
  const Element& element = *soapBody->children[0];
  // Set before the lookup, so that the name is still reported when the operation is unknown or its
  // parameters are refused.
  reading.operationName = element.name.local;
  const OperationSpec* operation = FindOperation(element.name.local);
  if (!operation) {
    reading.refusal = "unknown operation '" + element.name.local + "'";
    return reading;
  }
  SoapRequest request{operation, {}};
  if (reader.CheckOperation(element, *operation, soapAction)) {
    request.params = reader.Params(element, *operation);
  }
  // Asked once for both steps above, since Params reports a failure through the Reader and not
  // through its result.
  if (reader.failed()) {
    reading.refusal = reader.refusal();
  } else {
    reading.request = std::move(request);
  }
  return reading;
}

}  // namespace testpbx
