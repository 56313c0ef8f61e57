/*
 * Builds the XML text of a SOAP request in one growing string. The constructor writes the
 * envelope, body and operation start tags, the value methods append elements in call order, and
 * Finish closes the tags and hands the string over. Text passes through the escaping functions;
 * one they refuse sets a flag that stays set, so callers learn of it from Finish alone. Element
 * and operation names are written unescaped and must already be valid XML names.
 */
#include "soap_writer.h"

#include <string>

namespace pbxsoap {

namespace {

// Declares the xsi prefix that String needs for its nil attribute; the tags left open here are
// closed by kEnvelopeEnd.
constexpr char kEnvelopeStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
constexpr char kEnvelopeEnd[] = "</soap:Body></soap:Envelope>";

// XML 1.0 carries tab, line feed, carriage return and everything from 0x20 on, except the
// two non-characters at the top of the basic plane.
bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

// The lead byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\r': out += "&#13;"; break;  // a parser would turn a raw one into a line feed
    default: AppendUtf8(out, c);
  }
}

}  // namespace

// On a refused character the output is cut back to its length at entry, so no half-written text
// remains.
bool AppendEscapedXml(std::string& out, std::u16string_view text) {
  const size_t start = out.size();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0;  // unpaired surrogate: refused below
    }
    if (!IsXmlChar(c)) {
      out.resize(start);
      return false;
    }
    AppendEscaped(out, c);
  }
  return true;
}

// Checks and escapes the ASCII bytes only; the rest are copied as they come, so the text must
// already be well-formed UTF-8.
bool AppendEscapedXml(std::string& out, std::string_view utf8) {
  const size_t start = out.size();
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && !IsXmlChar(c)) {
      out.resize(start);
      return false;
    }
    if (c < 0x80)
      AppendEscaped(out, c);
    else
      out += ch;  // part of a UTF-8 sequence: nothing to escape
  }
  return true;
}

SoapRequestWriter::SoapRequestWriter(std::string_view operation, std::string_view operationNamespace)
    : operation_(operation) {
  body_.reserve(1024);
  body_ += kEnvelopeStart;
  body_ += "<snp:";
  body_ += operation_;
  body_ += " xmlns:snp=\"";
  failed_ |= !AppendEscapedXml(body_, operationNamespace);
  body_ += "\">";
}

void SoapRequestWriter::Open(std::string_view name) {
  body_ += '<';
  body_ += name;
  body_ += '>';
}

void SoapRequestWriter::Close(std::string_view name) {
  body_ += "</";
  body_ += name;
  body_ += '>';
}

void SoapRequestWriter::Int(std::string_view name, int32_t value) {
  Open(name);
  body_ += std::to_string(value);
  Close(name);
}

void SoapRequestWriter::Bool(std::string_view name, bool value) {
  Open(name);
  body_ += value ? "true" : "false";
  Close(name);
}

// Null becomes a nil element, while an empty text becomes a start and end tag with nothing
// between.
void SoapRequestWriter::String(std::string_view name, const char16_t* text) {
  if (!text) {
    body_ += '<';
    body_ += name;
    body_ += " xsi:nil=\"1\"/>";
    return;
  }
  Open(name);
  failed_ |= !AppendEscapedXml(body_, text);
  Close(name);
}

// After a refused text the caller's string is left untouched. Success moves the buffer out, so
// this must be the last call on the writer.
bool SoapRequestWriter::Finish(std::string& body) {
  if (failed_) return false;
  body_ += "</snp:";
  body_ += operation_;
  body_ += '>';
  body_ += kEnvelopeEnd;
  body = std::move(body_);
  return true;
}

}  // namespace pbxsoap
