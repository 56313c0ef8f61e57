// The PBX interface: one object holds one session with one PBX.
//
// Every operation is one SOAP request and blocks its caller until the answer has come or the
// request has failed; failures are reported by the result alone (0 or false) and by traces,
// never by an exception. Operations may run from several threads at once (each takes its own
// HTTP link). Events of the PBX come back through Poll, and the users FindUser finds, as
// records handed one by one to a PBXUser sink on the calling thread.
//
// Texts are wide strings. Text arguments passed as pointers may be null: the PBX then gets an
// absent (nil) string. Handles are 32-bit integers chosen by the PBX.
#pragma once

#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/types.h"

// The library's trace output (process-wide): a level mask, a wide format in the system's
// conventions (%s wide, %S narrow) and its arguments.
using PBXTraceFunction = void (*)(DWORD level, LPCWSTR format, ...);
// Whether a line of the level would be written anywhere: asked before a line is formatted, so
// that a trace nobody reads costs no formatting.
using PBXTraceEnabledFunction = bool (*)(DWORD level);
// The same output taking a line's arguments as the system's typed trace calls capture them (the
// provider's tracelog_detail::TraceArgs; the level is tested before): the line is then formatted
// once, behind its stamp, instead of into a text that the function above formats again.
using PBXTraceArgsFunction = void (*)(DWORD level, const platform::format_detail::FormatString<char16_t>& format,
                                      const platform::format_detail::Arg* args, size_t count);

// One party of a call, from one of the PBX's number items.
struct PBXCallParty {
  bool present = false;  // true once filled from a number item
  std::u16string cn;
  std::u16string e164;
  std::u16string h323;
  std::u16string dn;
};

// One user as the PBX reports it. A record with an empty cn ends an initial user list.
struct PBXUserInfo {
  bool active = true;
  int state = 2;
  int channel = 0;
  int alert = 0;
  std::u16string type;
  std::u16string guid;  // as the PBX writes it
  std::u16string cn;    // the user's name
  std::u16string e164;  // the user's number
  std::u16string h323;  // the user's H.323 alias
  std::u16string dn;    // the display name
};

// One call as the PBX reports it.
struct PBXCallInfo {
  int user = 0;  // the user handle the call belongs to
  int call = 0;  // the call handle
  bool active = false;
  int sigs = 0;   // signalling state: bits 0 to 3 of the PBX's call state
  int dir = 0;    // bit 7 of the PBX's call state
  int calls = 0;  // bit 8 of the PBX's call state
  std::u16string msg;
  std::u16string conf;  // conference id
  PBXCallParty peer;
  PBXCallParty leg2;
  PBXCallParty ct;
};

// The caller's sink for poll and search results. The records belong to the library and live
// only during the call; a sink copies what it keeps.
class PBXUser {
 public:
  virtual void UserInfo(const PBXUserInfo& info) = 0;
  virtual void CallInfo(const PBXCallInfo& info) = 0;

 protected:
  ~PBXUser() = default;
};

class PBX {
 public:
  // A new object with no session, or null when memory is short; the caller deletes it. A
  // non-null trace function (with its mask) becomes the trace output of every PBX object of the
  // process; null leaves the process's output as it is. A non-null `enabled` is asked besides
  // the mask before each line.
  static PBX* createPBX(PBXTraceFunction trace, DWORD mask, PBXTraceEnabledFunction enabled = nullptr,
                        PBXTraceArgsFunction traceArgs = nullptr);

  virtual PBX* Self() = 0;
  // Forgets the session without telling the PBX and resets the link pool (after a lost PBX).
  virtual void Reset() = 0;
  // Ends an open session first.
  virtual ~PBX() = default;
  // The PBX's interface version, 0 on failure; a success stores the four texts below.
  virtual int Version() = 0;
  // Sends an XML command; on success puts the PBX's answer into response.
  virtual bool Admin(std::u16string_view xml, std::u16string& response) = 0;
  virtual int StoredVersion() = 0;
  // Texts of the last successful Version (empty before one).
  virtual std::u16string GatekeeperID() = 0;
  virtual std::u16string Location() = 0;
  virtual std::u16string FirmwareVersion() = 0;
  virtual std::u16string SerialNumber() = 0;
  // Keep-alive: true when the PBX answers with the session's own number.
  virtual bool Echo() = 0;
  // Records where and as whom to connect; sends nothing. A user or password of more than 47
  // characters is recorded as empty and the result is false; otherwise true. A host that
  // carries ":port" keeps its own port.
  virtual bool Setup(std::u16string_view user, std::u16string_view password, std::u16string_view host,
                     UINT port, std::u16string_view application) = 0;
  // Ends the session on the PBX when there is one; true when no session is left.
  virtual bool End() = 0;
  virtual bool Available() = 0;
  // Opens the session for a PBX user; true when the PBX granted one.
  virtual bool Initialize(LPCWSTR user) = 0;
  // One long poll; hands every record of the answer to the sink. Number of records, 0 on failure.
  virtual int Poll(PBXUser& sink) = 0;
  virtual int UserInitialize(LPCWSTR user) = 0;  // user handle, 0 on failure
  virtual bool UserEnd(int user) = 0;
  virtual int UserCall(int user, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) = 0;  // call handle
  virtual bool UserClear(int call, int cause) = 0;
  virtual bool UserConnect(int call) = 0;
  virtual int UserPickup(int user, LPCWSTR cn, int call, LPCWSTR group) = 0;  // call handle
  // The PBX's own boolean answer; false on failure too.
  virtual bool UserRedirect(int call, LPCWSTR cn, LPCWSTR e164, LPCWSTR h323) = 0;
  virtual bool UserTransfer(int a, int b) = 0;
  virtual bool UserHold(int call) = 0;
  virtual bool UserRetrieve(int call) = 0;
  // At most count users matching the texts (next: those after the user named by cn), each handed
  // to the sink's UserInfo in the PBX's order. Number of users delivered, 0 on failure.
  virtual int FindUser(PBXUser& sink, LPCWSTR cn, LPCWSTR h323, LPCWSTR e164, int count, bool next) = 0;
};
