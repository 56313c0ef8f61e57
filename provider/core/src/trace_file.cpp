#include "trace_file.h"

#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

std::u16string HourlyTraceFile::FileName(const SYSTEMTIME& time) {
  return platform::FormatW(u"zor-%04d-%02d-%02d-%02d.log", time.wYear, time.wMonth, time.wDay, time.wHour);
}

std::string HourlyTraceFile::TimeText(const SYSTEMTIME& time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = time.wDayOfWeek < 7 ? kDays[time.wDayOfWeek] : "???";
  const char* month = time.wMonth >= 1 && time.wMonth <= 12 ? kMonths[time.wMonth - 1] : "???";
  return platform::FormatA("%s %s %2d %02d:%02d:%02d %d\n", day, month, time.wDay, time.wHour, time.wMinute,
                           time.wSecond, time.wYear);
}

bool HourlyTraceFile::SameHour(const SYSTEMTIME& now) const {
  return now.wHour == m_previous.wHour && now.wDay == m_previous.wDay && now.wMonth == m_previous.wMonth &&
         now.wYear == m_previous.wYear;
}

void HourlyTraceFile::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
}

void HourlyTraceFile::Open(const SYSTEMTIME& now) {
  const std::u16string path = m_pathOf(FileName(now).c_str());
  m_file = platform::OpenPrivateFile(path, "a");
  if (m_file == nullptr) return;
  std::setvbuf(m_file, nullptr, _IONBF, 0);
  const std::string header = platform::FormatA("\n\n-----------\nLog started %s%s\n-----------\n",
                                               TimeText(now), platform::WideToUtf8(path));
  std::fputs(header.c_str(), m_file);
}

void HourlyTraceFile::Write(const SYSTEMTIME& now, std::u16string_view line) {
  if (m_file != nullptr && !SameHour(now)) Close();
  m_previous = now;
  if (m_file == nullptr) Open(now);
  if (m_file == nullptr) return;
  platform::WideToUtf8(line, m_utf8);
  std::fwrite(m_utf8.data(), 1, m_utf8.size(), m_file);
  // One huge line should not stay with the file.
  if (m_utf8.capacity() > KEPT_UTF8_CAPACITY) std::string().swap(m_utf8);
}
