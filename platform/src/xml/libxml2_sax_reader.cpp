// SaxReader over libxml2's SAX2 interface.
//
// No document type declaration is accepted: the reader stops at the DOCTYPE, before any internal
// subset is read, so no entity can be declared and nothing external can be named. With that,
// entity replacement (XML_PARSE_NOENT) only ever meets the five predefined entities and
// character references, and gives attribute values with those replaced (without it libxml2 hands
// SAX2 attribute values with "&#38;" in place of an ampersand). XML_PARSE_NONET keeps the
// network out whatever else happens.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sax_reader.h"

namespace platform {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

void InitLibxmlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

struct SaxReader::Impl final : SaxNamespaceScope {
  struct Binding {
    std::string prefix;
    std::string uri;
  };

  SaxHandler* handler = nullptr;
  xmlParserCtxtPtr context = nullptr;
  std::vector<Binding> bindings;
  std::vector<size_t> bindingMarks;  // bindings.size() at each open element
  std::vector<SaxAttribute> attributes;
  SaxResult firstError;  // the first error libxml2 reported
  bool stopped = false;
  bool forbidden = false;

  std::optional<std::string_view> Lookup(std::string_view prefix) const override {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->prefix == prefix) {
        if (it->uri.empty()) return std::nullopt;  // xmlns="" takes the default away
        return std::string_view(it->uri);
      }
    }
    if (prefix == "xml") return kXmlNamespace;
    return std::nullopt;
  }

  void Begin(SaxHandler& h) {
    handler = &h;
    bindings.clear();
    bindingMarks.clear();
    firstError = SaxResult();
    stopped = false;
    forbidden = false;
  }

  void Stop() {
    stopped = true;
    xmlStopParser(context);
  }

  void Continue(bool goOn) {
    if (!goOn) Stop();
  }

  void PushBindings(int count, const xmlChar** namespaces) {
    bindingMarks.push_back(bindings.size());
    for (int i = 0; i < count; ++i) {
      bindings.push_back(Binding{std::string(View(namespaces[2 * i])), std::string(View(namespaces[2 * i + 1]))});
    }
  }

  void PopBindings() {
    if (bindingMarks.empty()) return;
    bindings.resize(bindingMarks.back());
    bindingMarks.pop_back();
  }

  void CollectAttributes(int count, const xmlChar** values) {
    attributes.clear();
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = values + 5 * i;  // local name, prefix, URI, value, value end
      const auto* begin = reinterpret_cast<const char*>(a[3]);
      const auto* end = reinterpret_cast<const char*>(a[4]);
      attributes.push_back(SaxAttribute{View(a[2]), View(a[0]), View(a[1]), std::string_view(begin, end - begin)});
    }
  }

  SaxResult Finish(int parseCode);

  // ---- libxml2 callbacks (ctx is the Impl) ----
  static Impl& Of(void* ctx) { return *static_cast<Impl*>(ctx); }

  static void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int /*defaulted*/,
                             const xmlChar** attributeValues) {
    Impl& self = Of(ctx);
    if (self.stopped) return;
    self.PushBindings(namespaceCount, namespaces);
    self.CollectAttributes(attributeCount, attributeValues);
    const SaxElement element{View(uri), View(localName), View(prefix), self.attributes, self};
    self.Continue(self.handler->StartElement(element));
  }

  static void OnEndElement(void* ctx, const xmlChar* localName, const xmlChar* /*prefix*/, const xmlChar* uri) {
    Impl& self = Of(ctx);
    if (self.stopped) return;
    self.Continue(self.handler->EndElement(View(uri), View(localName)));
    self.PopBindings();
  }

  static void OnCharacters(void* ctx, const xmlChar* text, int length) {
    Impl& self = Of(ctx);
    if (self.stopped) return;
    self.Continue(self.handler->Characters(std::string_view(reinterpret_cast<const char*>(text), length)));
  }

  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Impl& self = Of(ctx);
    self.forbidden = true;
    self.Stop();
  }

  static void OnError(void* ctx, xmlErrorPtr error) {
    Impl& self = Of(ctx);
    if (!error || error->level < XML_ERR_ERROR || !self.firstError.ok()) return;
    self.firstError.status = SaxStatus::Malformed;
    self.firstError.line = error->line;
    self.firstError.column = error->int2;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    self.firstError.message = std::move(message);
  }

  static xmlSAXHandler Callbacks() {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &OnStartElement;
    sax.endElementNs = &OnEndElement;
    sax.characters = &OnCharacters;
    sax.cdataBlock = &OnCharacters;
    sax.ignorableWhitespace = &OnCharacters;
    sax.internalSubset = &OnDoctype;
    sax.serror = &OnError;
    return sax;
  }
};

SaxResult SaxReader::Impl::Finish(int parseCode) {
  SaxResult result;
  if (forbidden) {
    result.status = SaxStatus::Forbidden;
    result.message = "document type declarations are not accepted";
  } else if (stopped) {
    result.status = SaxStatus::Stopped;
    result.message = "stopped by the handler";
  } else if (parseCode != 0 || !context->wellFormed || !context->nsWellFormed) {
    result = firstError;
    if (result.ok()) {
      result.status = SaxStatus::Malformed;
      result.message = "malformed XML";
    }
  }
  return result;
}

SaxReader::SaxReader() : impl_(std::make_unique<Impl>()) {}

SaxReader::~SaxReader() = default;

SaxResult SaxReader::Parse(std::string_view document, SaxHandler& handler) {
  InitLibxmlOnce();
  SaxResult result;
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    result.status = SaxStatus::TooLarge;
    result.message = "document too large";
    handler.Error(result);
    return result;
  }
  Impl& impl = *impl_;
  impl.Begin(handler);
  xmlSAXHandler sax = Impl::Callbacks();
  // The first bytes go in with the context so that it can tell the encoding from them.
  const int head = static_cast<int>(std::min<size_t>(4, document.size()));
  impl.context = xmlCreatePushParserCtxt(&sax, &impl, document.data(), head, nullptr);
  if (!impl.context) {
    result.status = SaxStatus::Failed;
    result.message = "the XML parser could not start";
    handler.Error(result);
    return result;
  }
  xmlCtxtUseOptions(impl.context, XML_PARSE_NONET | XML_PARSE_NOENT);
  const int code =
      xmlParseChunk(impl.context, document.data() + head, static_cast<int>(document.size()) - head, 1);
  result = impl.Finish(code);
  xmlFreeParserCtxt(impl.context);
  impl.context = nullptr;
  if (!result.ok()) handler.Error(result);
  return result;
}

}  // namespace platform
