// The device's handle table: the PBX's user handles and call handles mapped to the TAPI objects
// that stand for them, and a user's name (cn) and E.164 number mapped to its line.
//
// The table owns nothing: each line and call enters and removes its own entries. Everything is
// emptied when the PBX is lost, since a new session hands out new handles.
//
// Every operation holds the owner's object lock (the one process-wide lock) from start to end;
// callers that also lock a line take this lock first. Lookups answer plain pointers: the caller
// locks the object itself while using it.
//
// A call being placed or picked up has no handle until the PBX answers; it waits for that answer
// without the lock, as a pending call of its PBX user (see PendingCall).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "baseobj.h"
#include "pbx.h"
#include "platform/types.h"

class CTSPLine;
class CTSPCall;

enum ThingType : DWORD {
  kThingAny = 0,   // as an expected type: accept any
  kThingLine = 1,  // a PBX user handle, a CTSPLine
  kThingCall = 2,  // a PBX call handle, a CTSPCall
};

struct ThingEntry {
  CTSPIBaseObject* pObject = nullptr;
  DWORD dwType = kThingAny;
};

// A call whose new leg its request has asked the PBX for (UserCall, UserPickup), before the PBX
// has answered with the leg's handle: the PBX may report the new leg first. Records of the
// user's calls in the leg's direction whose handle nobody knows wait in `early`, in their order,
// until the request has given the call its handle and feeds them on. The request owns it; the
// table only points at it while the answer is awaited.
struct PendingCall {
  // The direction the PBX reports the new leg in (PBXCallInfo::dir): a placed call is an
  // outgoing leg; a picked-up call may come as either (the call came to the picked user, but
  // the picking user took it), so a pickup waits for records of both directions. A record held
  // that is not the new leg's goes on as soon as the answer is in.
  static constexpr int kOutgoing = 0;
  static constexpr int kEither = -1;

  CTSPIBaseObject* pCall = nullptr;
  int dir = kOutgoing;
  std::vector<PBXCallInfo> early;
};

class CThingTable {
 public:
  // pOwner: the object whose lock guards the tables (the device).
  explicit CThingTable(const CTSPIBaseObject* pOwner) : m_pOwner(pOwner) {}
  CThingTable(const CThingTable&) = delete;
  CThingTable& operator=(const CThingTable&) = delete;

  // A handle already present keeps its entry (warning); false then.
  bool AddThing(DWORD dwHandle, CTSPIBaseObject* pObject, DWORD dwType);
  // The entry, or an empty one when the handle is missing or has another type (the latter is
  // warned of). kThingAny accepts any type.
  ThingEntry FindThing(DWORD dwHandle, DWORD dwExpectedType) const;
  // FindThing for a caller that holds the owner's object lock already (a call record's
  // handling looks up its line and its call): without a take of its own.
  ThingEntry FindThingHeld(DWORD dwHandle, DWORD dwExpectedType) const;
  // Removes the handle when present with that type; otherwise warns and changes nothing.
  bool RemoveThing(DWORD dwHandle, DWORD dwType);

  // An existing name (number) keeps its line.
  void AddCn(CTSPIBaseObject* pLine, std::u16string_view cn, std::u16string_view owner);
  void AddE164(CTSPIBaseObject* pLine, std::u16string_view e164, std::u16string_view owner);
  void RemoveCn(std::u16string_view cn);
  void RemoveE164(std::u16string_view e164);
  CTSPIBaseObject* FindByCn(std::u16string_view cn) const;
  CTSPIBaseObject* FindByE164(std::u16string_view e164) const;

  // One pending call per PBX user (a line runs one request at a time): false when the user
  // has one already.
  bool AddPendingCall(DWORD dwUserHandle, PendingCall* pPending);
  PendingCall* FindPendingCall(DWORD dwUserHandle) const;
  // Removes the user's entry when it is pPending (a lost PBX may have emptied it already).
  void RemovePendingCall(DWORD dwUserHandle, const PendingCall* pPending);

  // Empties all the tables; the records pending calls hold are of the lost session and go too.
  void Clear();
  size_t ThingCount() const;

 private:
  using NameMap = std::map<std::u16string, CTSPIBaseObject*, std::less<>>;

  void AddName(NameMap& map, CTSPIBaseObject* pLine, std::u16string_view name);
  void RemoveName(NameMap& map, std::u16string_view name);
  CTSPIBaseObject* FindName(const NameMap& map, std::u16string_view name) const;
  static void ThingError(LPCWSTR pszLabel, DWORD dwHandle, const CTSPIBaseObject* pAdded, DWORD dwExpected,
                         const CTSPIBaseObject* pFound, DWORD dwFoundType);
  static void DescribeThing(LPCWSTR pszLabel, const CTSPIBaseObject* pObject, DWORD dwType);

  const CTSPIBaseObject* m_pOwner;
  NameMap m_mapCn;
  // Hashed: every call record looks up its line and its call here, and nothing walks the
  // handles in order.
  std::unordered_map<DWORD, ThingEntry> m_mapThings;
  NameMap m_mapE164;
  std::unordered_map<DWORD, PendingCall*> m_mapPending;
};
