// Tracing and assertions of everything in the provider outside the H.323 stack.
//
// A trace call names a level (bit mask) and a wide format; the line is written only when the
// level meets the trace mask. Each written line is stamped "hh:mm:ss tid-hex tid-dec: ", goes
// to the debugger output at once and is handed to the provider's TraceOut (through the
// ITraceProviderLink the provider object registers). Inside TAPI's service process a logger
// thread takes the TraceOut calls off the tracing threads.
//
// Formats follow the Windows conventions (%s wide, %S narrow, l = 32 bits): see
// platform/format.h. The trace calls are typed like platform::FormatW: every argument is checked
// against its conversion (texts as LPCWSTR, std::u16string or std::u16string_view for %s,
// integers of the conversion's width), and a mismatch raises an assertion instead of printing
// garbage.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/types.h"

// ---- trace levels -----------------------------------------------------------------------
constexpr DWORD TRC_GENERAL = 0x00000001;       // general lines, frame warnings, assertions
constexpr DWORD TRC_DEVICEID = 0x00000008;      // connection device-id changes, dialing location
constexpr DWORD TRC_OBJECTS = 0x00000010;       // objects created at run time, call counts
constexpr DWORD TRC_STARTUP = 0x00000020;       // device start-up texts
constexpr DWORD TRC_THREADS = 0x00000040;       // threads starting and ending, waits on requests
constexpr DWORD TRC_REQUESTS = 0x00000080;      // request life
constexpr DWORD TRC_CALLDELETE = 0x00000100;    // call deletion, moves, consultation calls
constexpr DWORD TRC_CALLHUB = 0x00000200;       // call hubs
constexpr DWORD TRC_WARNINGS = 0x00000400;      // spin waits, abandoned devices, worker exceptions
constexpr DWORD TRC_WORKITEMS = 0x00000800;     // worker-pool items
constexpr DWORD TRC_LOCKS = 0x00001000;         // every object Lock and Unlock
constexpr DWORD TRC_LOCKEVENTS = 0x00002000;    // lock wait events created and closed
constexpr DWORD TRC_AGENTPROXY = 0x00004000;    // agent proxy
constexpr DWORD TRC_PROVIDER = 0x00100000;      // provider core progress and PBX access details
constexpr DWORD TRC_PBX = 0x00200000;           // PBX operations and their results
constexpr DWORD TRC_SOAPDUMP = 0x00400000;      // mask bit: dumps of SOAP bodies
constexpr DWORD TRC_ERRORS = 0x00800000;        // provider core warnings and errors
constexpr DWORD TRC_CALLRESULTS = 0x01000000;   // call results
constexpr DWORD TRC_LINES = 0x02000000;         // lines created, removed, renamed
constexpr DWORD TRC_STILLWAITING = 0x08000000;  // trunk, park and still-waiting notes

// Every level below 0x10000000 except lock tracing.
constexpr DWORD TRC_DEFAULT_MASK = 0x0FFFEFFF;

// ---- the provider's side ----------------------------------------------------------------
// The provider object registers itself with SetTraceProviderLink (in its constructor) and
// unregisters (nullptr) at the start of its destructor; unregistering waits for a TraceOut call
// that is running. The logger never needs the provider's class.
class ITraceProviderLink {
 public:
  // CServiceProvider::TraceOut: one finished line (stamp and "\n" included).
  virtual void TraceOut(LPCWSTR pszLine) = 0;
  // The DWORD "DebugLevel" of the provider's registry key, or dwDefault when missing.
  virtual DWORD ReadDebugLevel(DWORD dwDefault) = 0;
  // Whether the process is TAPI's service host (the logger thread runs only there).
  virtual bool IsTapiServiceHost() = 0;
  // The string-table entry of the provider's resource module; false when it holds none.
  virtual bool LoadResourceString(UINT uId, std::u16string* pstrText) {
    (void)uId;
    (void)pstrText;
    return false;
  }

 protected:
  ~ITraceProviderLink() = default;
};
void SetTraceProviderLink(ITraceProviderLink* pLink);

// ---- the trace logger -------------------------------------------------------------------
class TraceLogger {
 public:
  enum State : DWORD {
    STATE_CREATED = 0,   // lines reach the debugger output only
    STATE_DIRECT = 1,    // TraceOut is called in the tracing thread
    STATE_THREADED = 2,  // lines are queued for the logger thread
    STATE_STOPPING = 3,  // the logger thread is ending
    STATE_DIRECT_AGAIN = 4
  };
  static constexpr size_t DBUFFER_SIZE = 4096;        // characters of one formatted text
  static constexpr size_t MAX_QUEUED_LINES = 50000;   // more means TraceOut cannot keep up
  static constexpr DWORD THREAD_STOP_WAIT = 5000;     // ms
  // Tests shorten the wait for the thread's end; 0 restores THREAD_STOP_WAIT.
  static void SetThreadStopWaitForTests(DWORD dwMilliseconds);

  // The process-wide logger, created on first use; nullptr once it was destroyed.
  static TraceLogger* Get();
  // Shuts the process-wide logger down and frees it; later trace calls do nothing and no
  // logger is created again (the provider's destructor and its final shutdown call this).
  static void Destroy();
  // Test hook: after Destroy, lets the next use create a fresh logger.
  static void ResetForTests();

  TraceLogger();
  TraceLogger(const TraceLogger&) = delete;
  TraceLogger& operator=(const TraceLogger&) = delete;
  ~TraceLogger();

  // State 0 -> 1: from now on lines also reach the provider's TraceOut.
  void Activate();
  // Starts the logger thread: only in state 1, once, and only inside TAPI's service host.
  bool StartThread();
  // Stops the thread (bounded wait) and waits for threads still formatting; run by Destroy and
  // the destructor.
  void Shutdown();

  // The mask: "DebugLevel" is read on first need; SetMask sticks for the life of the process
  // (any value, 0xFFFFFFFF included).
  DWORD GetMask();
  void SetMask(DWORD dwMask);
  // The mask when it is already known, read without the logger (for the cheap level tests).
  static bool KnownMask(DWORD* pdwMask);
  bool IsLevelEnabled(DWORD dwLevel) { return (dwLevel & GetMask()) != 0; }

  // Whether a line could reach anyone: the debugger output is read, or the provider's TraceOut
  // wants lines (see SetTraceOutWanted). Read without the logger, before anything is formatted.
  static bool IsAnySinkRead();

  // Level-filtered formatted line.
  void TraceV(DWORD dwLevel, LPCWSTR pszFormat, va_list args);
  // One line of the typed trace calls, no level test; a text longer than DBUFFER_SIZE - 1
  // characters is written cut, then asserted.
  void WriteArgs(const platform::format_detail::FormatString<char16_t>& fmt, const platform::format_detail::Arg* args,
                 size_t count);
  // One line, no level test. A null text is ignored.
  void WriteLine(LPCWSTR pszText);

  State GetState() const;
  size_t GetQueuedLineCount() const;
  bool HasThread() const;

  struct Shared;  // what the logger thread shares with the logger; outlives both

 private:
  // Where a line goes now; a line nobody reads is not built.
  struct Readers {
    bool fDebugger;
    bool fTraceOut;
    bool Any() const { return fDebugger || fTraceOut; }
  };
  Readers LineReaders() const;
  // The line of a formatted text: cut to DBUFFER_SIZE - 1 characters, then asserted.
  template <class AppendText>
  void WriteFormattedLine(const AppendText& appendText);
  // Builds the line (stamp, the text appendText puts behind it cut to maxText characters, line
  // end) and hands it to the sinks that read it; true when the text was cut.
  template <class AppendText>
  bool WriteBuiltLine(const AppendText& appendText, size_t maxText);
  void Output(const std::u16string& strLine, const Readers& readers);
  void Dispatch(const std::u16string& strLine);
  void StopThread();
  DWORD ReadMaskOnce();
  static void ForgetMask();  // for ResetForTests

  std::shared_ptr<Shared> m_pShared;
};

// Moves the process-wide logger to direct output (state 1). The provider's constructor calls it.
void ActivateTraceLogger();

// Whether the provider's TraceOut keeps the lines it is handed: the provider core says no while
// its hourly trace file is off. A line that neither TraceOut nor the debugger output would take
// is then not formatted at all, and IsTraceLevelEnabled says no for it. Registering a link
// (SetTraceProviderLink) starts with yes.
void SetTraceOutWanted(bool fWanted);

// "hh:mm:ss <tid hex, 3+ digits> <tid decimal, 4+ digits>: <text>" plus "\n" unless the text
// already holds one.
std::u16string FormatTraceLine(const SYSTEMTIME& stTime, DWORD dwThreadId, std::u16string_view strText);

namespace tracelog_detail {
// The trace mask once known (the low word), MASK_KNOWN set; 0 until then. Kept by TraceLogger.
inline constexpr uint64_t MASK_KNOWN = uint64_t{1} << 32;
inline std::atomic<uint64_t> g_qwMaskState{0};
// The full test: the logger, the mask read on first need, the sinks.
bool IsTraceLevelEnabledSlow(DWORD dwLevel);
}  // namespace tracelog_detail

// ---- trace calls (none throws; nothing happens once the logger was destroyed) ---------------
// Whether a line of the level would be written anywhere: the mask selects it and some sink reads
// (lets callers skip building costly arguments). A level outside a known mask is decided here,
// without a call: every object lock take and release asks for TRC_LOCKS, a hundred times a call
// record.
inline bool IsTraceLevelEnabled(DWORD dwLevel) {
  const uint64_t qwState = tracelog_detail::g_qwMaskState.load(std::memory_order_acquire);
  if ((qwState & tracelog_detail::MASK_KNOWN) && (dwLevel & static_cast<DWORD>(qwState)) == 0) return false;
  return tracelog_detail::IsTraceLevelEnabledSlow(dwLevel);
}

// The format of a string-table trace, with the place of the call for the argument check.
struct TraceResourceId {
  UINT uId;
  platform::SourcePlace where;
  TraceResourceId(UINT id, platform::SourcePlace w = platform::SourcePlace::Current()) : uId(id), where(w) {}
};

namespace tracelog_detail {
using platform::format_detail::Arg;
using TraceFormat = platform::format_detail::FormatString<char16_t>;
// The typed cores behind the templates below; the caller has checked the level.
void TraceArgs(DWORD dwLevel, const TraceFormat& fmt, const Arg* args, size_t count);
void TraceResourceArgs(DWORD dwLevel, const TraceResourceId& format, const Arg* args, size_t count);
}  // namespace tracelog_detail

namespace tracelog_detail {
// The arguments captured and handed to the core. Out of line: the caller of a trace whose level
// is off then pays for the level test alone, not for the frame the capture needs.
template <class... A>
[[gnu::noinline]] void CaptureAndTrace(DWORD dwLevel, const TraceFormat& fmt, const A&... args) {
  const Arg captured[] = {platform::format_detail::MakeArg(args)..., Arg()};
  TraceArgs(dwLevel, fmt, captured, sizeof...(A));
}
}  // namespace tracelog_detail

// The level and the sinks are tested before anything is formatted or captured: traces sit on hot
// paths.
template <class... A>
inline void DebugTrace(DWORD dwLevel, tracelog_detail::TraceFormat fmt, const A&... args) {
  if (IsTraceLevelEnabled(dwLevel)) tracelog_detail::CaptureAndTrace(dwLevel, fmt, args...);
}

template <class... A>
void DebugTraceBasic(tracelog_detail::TraceFormat fmt, const A&... args) {  // level 1
  DebugTrace(TRC_GENERAL, fmt, args...);
}

// The format is the provider's string-table entry (empty when it has none; longer than
// RESOURCE_FORMAT_SIZE - 1 characters is an assertion and is cut). The arguments are checked
// against the entry when it is read.
constexpr size_t RESOURCE_FORMAT_SIZE = 512;
template <class... A>
void DebugTraceResourceLevel(DWORD dwLevel, TraceResourceId format, const A&... args) {
  if (!IsTraceLevelEnabled(dwLevel)) return;
  const tracelog_detail::Arg captured[] = {platform::format_detail::MakeArg(args)..., tracelog_detail::Arg()};
  tracelog_detail::TraceResourceArgs(dwLevel, format, captured, sizeof...(A));
}

template <class... A>
void DebugTraceResource(TraceResourceId format, const A&... args) {  // level 1
  DebugTraceResourceLevel(TRC_GENERAL, format, args...);
}

// The unchecked entries. DebugTraceVarArgs has the C-variadic signature of a trace callback
// (the PBX access library takes one); nothing else should call it. DebugTraceV serves paths
// that already hold a va_list.
void DebugTraceVarArgs(DWORD dwLevel, LPCWSTR pszFormat, ...);
void DebugTraceV(DWORD dwLevel, LPCWSTR pszFormat, va_list args);

// ---- assertions -------------------------------------------------------------------------
// The frame's assertion handler: traces "Assert(%s) failed, %s at %d\r\n" at level 1, shows the
// "ASSERTION FAILURE" box (a debugger-output line here) and reports the assertion to the
// platform (which fails the running test). The caller goes on afterwards.
void DebugAssertFailed(LPCSTR pszFile, int iLine, LPCSTR pszExpression);

#define TSP_ASSERT(expr) ((expr) ? (void)0 : ::DebugAssertFailed(__FILE__, __LINE__, #expr))

// ---- exports of the provider module (C linkage, '$' for the '@' of the decorated name) ----
extern "C" {
// Stores the mask in the logger (nothing once it was destroyed).
__attribute__((visibility("default"))) void SetTraceLevel(DWORD dwMask) __asm__("_SetTraceLevel$4");
// The mask ("DebugLevel" read on first use); 0 once the logger was destroyed.
__attribute__((visibility("default"))) DWORD GetTraceLevel() __asm__("_GetTraceLevel$0");
// The text as one line, no level test. Without a logger it goes unchanged to the debugger
// output and to TraceOut.
__attribute__((visibility("default"))) void TraceOutW(LPCWSTR pszText) __asm__("_TraceOutW$4");
}
