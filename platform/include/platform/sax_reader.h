// SAX-style XML reader with namespaces.
//
// The reader walks a whole document and calls a handler for each element start (namespace URI,
// local name, attributes with their namespace URIs), each piece of character data and each
// element end. Texts reach the handler as UTF-8, whatever the document's own encoding, with the
// five predefined entities and character references already replaced; character data may come
// in several pieces.
//
// The reader never loads anything: a document with a document type declaration is refused
// (SOAP messages carry none), so no external entity, external DTD or entity expansion can be
// smuggled in. A reader object is used by one thread at a time and may parse any number of
// documents, one after the other.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct SaxAttribute {
  std::string_view uri;        // empty when the attribute has no prefix
  std::string_view localName;
  std::string_view prefix;
  std::string_view value;
};

struct SaxQName {
  std::string_view uri;
  std::string_view localName;
};

// The namespace bindings in force at the current element.
class SaxNamespaceScope {
 public:
  // The URI bound to a prefix ("" for the default namespace); none when it is unbound.
  virtual std::optional<std::string_view> Lookup(std::string_view prefix) const = 0;

 protected:
  ~SaxNamespaceScope() = default;
};

// One element start. Everything in it is valid only during the handler's call. During one parse,
// every name (element and attribute names, prefixes, namespace URIs; the names of element ends
// too) is handed at one place for each distinct text, and a place never holds another text: a
// handler may know names by where they lie, within that parse only.
struct SaxElement {
  std::string_view uri;  // empty when the element is in no namespace
  std::string_view localName;
  std::string_view prefix;
  std::span<const SaxAttribute> attributes;
  const SaxNamespaceScope& namespaces;

  // The attribute with this namespace URI and local name, or null.
  const SaxAttribute* Attribute(std::string_view attrUri, std::string_view attrLocalName) const;
  // A qualified name written as a value ("xsd:int", "q1:UserInfo[3]"), resolved against the
  // bindings in force here; none when its prefix is unbound. An unprefixed name takes the
  // default namespace.
  std::optional<SaxQName> ResolveQName(std::string_view qname) const;
};

enum class SaxStatus {
  Ok,
  Malformed,    // not well-formed XML (also: empty input, unknown entity, bad encoding)
  Forbidden,    // a document type declaration
  Stopped,      // the handler asked to stop
  TooLarge,     // larger than the reader takes
  Failed,       // the parser could not start (memory)
};

struct SaxResult {
  SaxStatus status = SaxStatus::Ok;
  int line = 0;  // where the error was found, when known (1-based)
  int column = 0;
  std::string message;  // the parser's description; empty when status is Ok

  bool ok() const { return status == SaxStatus::Ok; }
};

class SaxHandler {
 public:
  virtual ~SaxHandler() = default;
  // Each returns false to stop the parse (the result is then SaxStatus::Stopped).
  virtual bool StartElement(const SaxElement& element) = 0;
  virtual bool EndElement(std::string_view uri, std::string_view localName) = 0;
  virtual bool Characters(std::string_view text) = 0;
  // Called once when the parse fails, before Parse returns the same result.
  virtual void Error(const SaxResult& error) { (void)error; }
};

class SaxReader {
 public:
  SaxReader();
  ~SaxReader();
  SaxReader(const SaxReader&) = delete;
  SaxReader& operator=(const SaxReader&) = delete;

  // Parses one complete document. After a failure the handler may have seen part of it.
  // A std::string is read where it lies, its closing zero ending the parse; a view or a C string
  // is copied first into a buffer the reader keeps.
  SaxResult Parse(const std::string& document, SaxHandler& handler);
  SaxResult Parse(std::string_view document, SaxHandler& handler);
  SaxResult Parse(const char* document, SaxHandler& handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

using platform::SaxAttribute;
using platform::SaxElement;
using platform::SaxHandler;
using platform::SaxNamespaceScope;
using platform::SaxQName;
using platform::SaxReader;
using platform::SaxResult;
using platform::SaxStatus;
