// The hourly trace file: every trace line is appended to "zor-YYYY-MM-DD-HH.log" of the local
// hour it is written in, in the install folder. A new hour (or date) closes the file and opens
// the next one, which starts with a "Log started" header; a restart within the hour appends to
// the hour's file. Files are private to this user (platform::OpenPrivateFile).
//
// Not locked: the trace logger calls it from one thread at a time.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/types.h"

class HourlyTraceFile {
 public:
  // Gives the full Windows path of a file name in the folder the files go to.
  using PathOf = std::function<std::u16string(LPCWSTR fileName)>;

  explicit HourlyTraceFile(PathOf pathOf) : m_pathOf(std::move(pathOf)) {}
  HourlyTraceFile(const HourlyTraceFile&) = delete;
  HourlyTraceFile& operator=(const HourlyTraceFile&) = delete;
  ~HourlyTraceFile() { Close(); }

  // Appends the line (it carries its own line end) to the file of now's hour. A file that cannot
  // be opened loses the line; the next line tries again.
  void Write(const SYSTEMTIME& now, std::u16string_view line);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  static std::u16string FileName(const SYSTEMTIME& time);
  // The C run-time's text of a time: "Www Mmm dd hh:mm:ss yyyy\n".
  static std::string TimeText(const SYSTEMTIME& time);

 private:
  bool SameHour(const SYSTEMTIME& now) const;
  void Open(const SYSTEMTIME& now);

  static constexpr size_t KEPT_UTF8_CAPACITY = 64 * 1024;

  PathOf m_pathOf;
  FILE* m_file = nullptr;
  std::string m_utf8;  // the line being written, kept from line to line
  SYSTEMTIME m_previous{};
};
