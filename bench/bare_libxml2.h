// The floor under any SAX-based decode of an answer: the same bytes through libxml2's SAX2
// interface as the platform's reader drives it (a push parser given the whole document, entities
// replaced, no network), with callbacks that do nothing. Shared by the SOAP benchmark and the
// whole-process poll dispatch driver, so that both set their figures beside the same floor.
#pragma once

#include <libxml/parser.h>

#include <string>

namespace benchxml {

// True when the answer is well-formed.
inline bool BareParseOnce(const std::string& answer) {
  if (answer.size() < 4) return false;
  xmlInitParser();
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                          const xmlChar**) {};
  sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  sax.characters = [](void*, const xmlChar*, int) {};
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, answer.data(), 4, nullptr);
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
  const int code = xmlParseChunk(context, answer.data() + 4, static_cast<int>(answer.size()) - 4, 1);
  const bool wellFormed = code == 0 && context->wellFormed;
  xmlFreeParserCtxt(context);
  return wellFormed;
}

}  // namespace benchxml
