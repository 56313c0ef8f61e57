/*
 * Gives errors a fixed text and finds a header by scanning the raw header block line by line.
 * Header values are views into that block, not copies, so they last only as long as its text does.
 */
#include <utility>

#include "http_text.h"
#include "platform/http_client.h"

namespace platform {

std::string_view HttpErrorName(HttpError error) {
  switch (error) {
    case HttpError::None: return "none";
    case HttpError::BadRequest: return "bad request";
    case HttpError::ConnectFailed: return "connect failed";
    case HttpError::SendFailed: return "send failed";
    case HttpError::Timeout: return "timeout";
    case HttpError::ResponseCutOff: return "response cut off";
    case HttpError::BadResponse: return "bad response";
    case HttpError::Failed: return "failed";
  }
  return "unknown";
}

std::optional<std::string_view> HttpExchange::Header(std::string_view name) const {
  std::string_view rest = headers;
  bool statusLine = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The first line is skipped even if it contains a colon.
    if (std::exchange(statusLine, false)) continue;
    const size_t colon = line.find(':');
    // The first matching line wins. Only its first colon splits, so "Location: a:80" yields
    // "a:80"; trimming also drops the '\r' before the newline.
    if (colon != std::string_view::npos && http_detail::EqualsNoCase(http_detail::TrimBlanks(line.substr(0, colon)), name)) {
      return http_detail::TrimBlanks(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

}  // namespace platform
