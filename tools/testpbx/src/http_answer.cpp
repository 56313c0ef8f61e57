/*
 * Builds what goes out on the wire: a fault to inject becomes an Answer with failing or broken
 * content, and WriteAnswer copies an Answer into the HTTP response with a content type that fits
 * it. A cut-off answer takes its own path through a content provider that stops short of the
 * announced length. The Base64 encoder here serves only the Basic authorization value.
 */
#include "http_answer.h"

#include <memory>

namespace testpbx {
namespace {

std::string Base64(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The uint8_t casts keep bytes above 0x7F from being sign-extended into the neighbouring bits.
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // One or two leftover bytes are padded to four characters: "M" alone gives "TQ==".
  if (size_t rest = data.size() - i; rest > 0) {
    uint32_t n = uint8_t(data[i]) << 16;
    if (rest == 2) n |= uint8_t(data[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Announces more than it sends, then makes the server close the connection.
void WriteCutOff(const std::string& body, httplib::Response& response) {
  auto part = std::make_shared<std::string>(body.substr(0, body.size() / 2));
  // An answer made by CutOff has an empty body; this text still gives the client the start of one.
  if (part->empty()) *part = "<?xml version=\"1.0\"";
  response.set_content_provider(
      part->size() + 512, "text/xml",
      [part](size_t offset, size_t, httplib::DataSink& sink) {
        // Once the part is written the offset equals its size, and returning false ends the
        // transfer with 512 announced bytes unsent.
        if (offset >= part->size()) return false;
        sink.write(part->data() + offset, part->size() - offset);
        return true;
      });
}

}  // namespace

Answer FaultAnswer(const Fault& fault) {
  Answer answer;
  switch (fault.kind) {
    case Fault::Kind::HttpStatus:
      answer.status = fault.httpStatus;
      answer.body = "injected status " + std::to_string(fault.httpStatus);
      break;
    case Fault::Kind::SoapFault:
      answer = SoapFault("soap:Server", "injected fault");
      break;
    case Fault::Kind::Plain500:
      answer.status = 500;
      answer.body = "<html><body>Internal Server Error</body></html>";
      break;
    case Fault::Kind::Garbled:
      answer.body = "<soap:Envelope xmlns:soap=\"garbled\"><<<\x01 this is not XML";
      break;
    case Fault::Kind::CutOff:
      answer.body =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
      answer.cutOff = true;
      break;
    case Fault::Kind::Delay:
      break;
  }
  return answer;
}

void WriteAnswer(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  if (answer.cutOff) return WriteCutOff(answer.body, response);
  if (answer.status == 401) response.set_header("WWW-Authenticate", "Basic realm=\"PBX0\"");
  const char* type = "text/xml; charset=utf-8";
  // The order matters: a 500 that is no SOAP fault is first marked plain and then HTML, while a
  // SOAP fault keeps text/xml.
  if (answer.status == 401 || (answer.status != 200 && !answer.fault)) type = "text/plain";
  if (answer.status == 500 && !answer.fault) type = "text/html";
  response.set_content(answer.body, type);
}

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return "Basic " + Base64(pair);
}

}  // namespace testpbx
