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
#include <mutex>
#include <string>
#include <vector>

#include "name_lengths.h"
#include "platform/sax_reader.h"

namespace platform {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr size_t kMaxDocumentBytes = XML_MAX_LOOKUP_LIMIT;
constexpr size_t kKeptCopyBytes = size_t{1} << 20;
// The parser context is kept for the next document unless its dictionary holds more names than
// this: a PBX's answers name a few dozen, a document of thousands would hold their memory.
constexpr size_t kKeptDictionaryNames = 1024;

void InitLibxmlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

struct SaxReader::Impl final : SaxNamespaceScope {
  // Views into the parse's dictionary: they stay valid until its context is freed.
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
  };
  // An open element that declares namespaces, and where its bindings start. Most elements
  // declare none, so their ends have nothing to take back.
  struct Scope {
    size_t depth;
    size_t firstBinding;
  };

  SaxHandler* handler = nullptr;
  xmlParserCtxtPtr context = nullptr;
  xml_detail::NameLengths names;
  std::vector<Binding> bindings;
  std::vector<Scope> scopes;
  size_t depth = 0;  // open elements
  std::vector<SaxAttribute> attributes;
  SaxResult firstError;  // the first error libxml2 reported
  bool stopped = false;
  bool forbidden = false;
  std::string copy;  // a document handed over as a view, followed by the zero the parse stops at

  std::optional<std::string_view> Lookup(std::string_view prefix) const override {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->prefix == prefix) {
        if (it->uri.empty()) return std::nullopt;  // xmlns="" takes the default away
        return it->uri;
      }
    }
    if (prefix == "xml") return kXmlNamespace;
    return std::nullopt;
  }

  void Begin(SaxHandler& h) {
    handler = &h;
    bindings.clear();
    scopes.clear();
    depth = 0;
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

  // The declarations of the element opening at `depth`.
  void PushBindings(int count, const xmlChar** namespaces) {
    if (count == 0) return;
    scopes.push_back(Scope{depth, bindings.size()});
    for (int i = 0; i < count; ++i) bindings.push_back(Binding{names(namespaces[2 * i]), names(namespaces[2 * i + 1])});
  }

  // Takes back the declarations of the element closing at `depth`.
  void PopBindings() {
    if (scopes.empty() || scopes.back().depth != depth) return;
    bindings.resize(scopes.back().firstBinding);
    scopes.pop_back();
  }

  std::span<const SaxAttribute> CollectAttributes(int count, const xmlChar** values) {
    if (count == 0) return {};
    attributes.clear();
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = values + 5 * i;  // local name, prefix, URI, value, value end
      const auto* begin = reinterpret_cast<const char*>(a[3]);
      const auto* end = reinterpret_cast<const char*>(a[4]);
      attributes.push_back(SaxAttribute{names(a[2]), names(a[0]), names(a[1]), std::string_view(begin, end - begin)});
    }
    return attributes;
  }

  SaxResult Parse(std::string_view documentBeforeAZero, SaxHandler& h);
  bool Open(std::string_view document);
  bool MakeContext();
  void KeepOrFreeContext();
  void FreeContext();
  SaxResult Finish(int parseCode);

  ~Impl() { FreeContext(); }

  // ---- libxml2 callbacks (ctx is the Impl) ----
  static Impl& Of(void* ctx) { return *static_cast<Impl*>(ctx); }

  static void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int /*defaulted*/,
                             const xmlChar** attributeValues) {
    Impl& self = Of(ctx);
    if (self.stopped) return;
    self.PushBindings(namespaceCount, namespaces);
    ++self.depth;
    const SaxElement element{self.names(uri), self.names(localName), self.names(prefix),
                             self.CollectAttributes(attributeCount, attributeValues), self};
    self.Continue(self.handler->StartElement(element));
  }

  static void OnEndElement(void* ctx, const xmlChar* localName, const xmlChar* /*prefix*/, const xmlChar* uri) {
    Impl& self = Of(ctx);
    if (self.stopped) return;
    self.Continue(self.handler->EndElement(self.names(uri), self.names(localName)));
    --self.depth;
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

// The parse reads the document where it lies: libxml2's static input references the bytes
// instead of copying them into a buffer of its own, which for a poll answer of a megabyte or more
// was a copy and the page faults of fresh memory every answer. That input has no length check of
// its own at the end: libxml2 stops at the zero byte that follows the document, and only a
// std::string promises one (the caller's view is copied into one first).
SaxResult SaxReader::Impl::Parse(std::string_view document, SaxHandler& h) {
  InitLibxmlOnce();
  SaxResult result;
  // libxml2 refuses a document above its lookup limit ("Huge input lookup"), but only once it
  // has parsed all of it: the size tells the same answer before any work.
  if (document.size() > kMaxDocumentBytes) {
    result.status = SaxStatus::TooLarge;
    result.message = "document too large";
  } else if (document.empty()) {
    // libxml2's static input cannot be made of no bytes; its own answer to an empty document.
    result.status = SaxStatus::Malformed;
    result.message = "Document is empty";
    result.line = 1;
    result.column = 1;
  } else if (!Open(document)) {
    result.status = SaxStatus::Failed;
    result.message = "the XML parser could not start";
  } else {
    Begin(h);
    result = Finish(xmlParseDocument(context));
    KeepOrFreeContext();
  }
  if (!result.ok()) h.Error(result);
  return result;
}

// A context and its dictionary cost about a quarter of the parse of a small answer to make and
// free: the reader keeps the last one and resets it for the next document. The reset leaves the
// handlers, the options and the dictionary; the names keep their places, so their lengths too.
bool SaxReader::Impl::MakeContext() {
  context = xmlNewParserCtxt();
  if (!context) return false;
  *context->sax = Callbacks();  // the context's own handler block, freed with it
  context->userData = this;
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
  names.NextParse();  // a new dictionary may lie where the last one did
  return true;
}

void SaxReader::Impl::FreeContext() {
  if (context) xmlFreeParserCtxt(context);
  context = nullptr;
}

void SaxReader::Impl::KeepOrFreeContext() {
  if (!context->dict || xmlDictSize(context->dict) > kKeptDictionaryNames) FreeContext();
}

bool SaxReader::Impl::Open(std::string_view document) {
  if (context)
    xmlCtxtReset(context);
  else if (!MakeContext())
    return false;
  // A whole-document parse drops the input it has read near the document's end; with static
  // input that moves the input's base under a start tag being read, and the tag is read again
  // from the wrong place. The progressive parse (the push parser's, given all its bytes at once)
  // drops nothing.
  context->progressive = 1;
  xmlParserInputBufferPtr bytes =
      xmlParserInputBufferCreateStatic(document.data(), static_cast<int>(document.size()), XML_CHAR_ENCODING_NONE);
  xmlParserInputPtr input = bytes ? xmlNewIOInputStream(context, bytes, XML_CHAR_ENCODING_NONE) : nullptr;
  if (!input && bytes) xmlFreeParserInputBuffer(bytes);
  // inputPush frees the input when it fails.
  if (!input || inputPush(context, input) < 0) {
    FreeContext();
    return false;
  }
  return true;
}

SaxReader::SaxReader() : impl_(std::make_unique<Impl>()) {}

SaxReader::~SaxReader() = default;

SaxResult SaxReader::Parse(const std::string& document, SaxHandler& handler) {
  return impl_->Parse(document, handler);
}

SaxResult SaxReader::Parse(std::string_view document, SaxHandler& handler) {
  if (document.size() > kMaxDocumentBytes) return impl_->Parse(document, handler);  // refused unread
  std::string& copy = impl_->copy;
  copy.assign(document);
  const SaxResult result = impl_->Parse(copy, handler);
  // A kept copy of an outsized document would hold its memory for good.
  if (copy.capacity() > kKeptCopyBytes) std::string().swap(copy);
  return result;
}

SaxResult SaxReader::Parse(const char* document, SaxHandler& handler) {
  return Parse(std::string_view(document), handler);
}

}  // namespace platform
