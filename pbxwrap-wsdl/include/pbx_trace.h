// The PBX access library's trace output: one trace function and one mask for the whole
// process (PBX::createPBX sets them), the levels the library writes at, and the SOAP body
// dumps.
#pragma once

#include <string>
#include <string_view>

#include "pbx.h"
#include "platform/format.h"

namespace pbxtrace {

constexpr DWORD kDump = 0x1;            // SOAP body dumps
constexpr DWORD kDetails = 0x100000;    // details and progress
constexpr DWORD kOperations = 0x200000; // operations and their results
constexpr DWORD kDumpSwitch = 0x400000; // mask bit that switches the dumps on
constexpr DWORD kWarnings = 0x800000;   // warnings and failures

// Makes fn and mask (and the level test `enabled` and the typed output `traceArgs`, when given)
// the process's trace output and enables the body dumps; a null fn leaves everything as it is.
void Install(PBXTraceFunction fn, DWORD mask, PBXTraceEnabledFunction enabled = nullptr,
             PBXTraceArgsFunction traceArgs = nullptr);

// Whether a line of this level would be written.
bool Enabled(DWORD level);
// A line already made: to the typed output when there is one (the text must hold no zero), else
// to the trace function.
void Write(DWORD level, const std::u16string& text);

// One line of Trace: handed to the typed output when there is one, else formatted into a buffer
// the thread keeps (a poll answer traces about three lines a call record; a new string for each
// was an allocation and its release) and written.
void WriteArgs(DWORD level, const platform::format_detail::FormatString<char16_t>& format,
               const platform::format_detail::Arg* args, size_t count);

template <class... A>
void Trace(DWORD level, platform::format_detail::FormatString<char16_t> format, const A&... args) {
  if (!Enabled(level)) return;
  const platform::format_detail::Arg captured[] = {platform::format_detail::MakeArg(args)...,
                                                   platform::format_detail::Arg()};
  WriteArgs(level, format, captured, sizeof...(A));
}

// The most of a SOAP body one trace line shows (a dump, a failed operation's answer): an answer
// of megabytes from the PBX must not become a trace line of megabytes.
constexpr size_t kShownBodyLimit = 2046;
inline std::string_view ShownPart(std::string_view body) { return body.substr(0, kShownBodyLimit); }

// What a dump is built in. A link keeps one: a dump comes with every request and every answer,
// and a warm buffer spares each of them its allocations.
struct DumpBuffer {
  std::string shown;    // the body, cut, passwords hidden
  std::u16string line;  // the trace line
};

// The hook the SOAP layer hands every request body (just before it is sent) and every response
// body (right after it was read). With dumps switched on it traces "SOAPDUMP::(((...)))", the
// body widened byte by byte, cut to 2046 characters, passwords hidden.
void DumpSoapBody(std::string_view body, DumpBuffer& buffer);

}  // namespace pbxtrace
