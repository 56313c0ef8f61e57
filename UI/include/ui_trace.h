// UiTrace: the configuration UI's diagnostics. Each line goes to the debugger output, formatted
// by the platform's formatter (at most 1024 characters) with a line feed appended.
#pragma once

#include <string>

#include "platform/format.h"

namespace uitrace_detail {
void Write(std::u16string line);
}

template <class... A>
void UiTrace(platform::format_detail::FormatString<char16_t> fmt, const A&... args) {
  uitrace_detail::Write(platform::FormatW(fmt, args...));
}
