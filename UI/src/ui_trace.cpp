#include "ui_trace.h"

#include "platform/diag.h"

namespace uitrace_detail {

void Write(std::u16string line) {
  // The formatter's limit for one line of the system's texts.
  constexpr size_t kMaxChars = 1024;
  if (line.size() > kMaxChars) line.resize(kMaxChars);
  line += u'\n';
  OutputDebugStringW(line.c_str());
}

}  // namespace uitrace_detail
