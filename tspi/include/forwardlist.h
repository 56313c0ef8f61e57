// Forwarding: the ForwardEntry records that lineForward builds (one per LINEFORWARD element)
// and that the forward request and the address keep, and the one reader of a caller's
// LINEFORWARDLIST.
//
// A LINEFORWARDLIST names its texts by offsets and sizes the caller chose; nothing in it is
// trusted. ReadForwardList checks every count, size and offset against dwTotalSize before it
// reads a byte, and hands out copies, so no code after it touches the caller's buffer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/tspi.h"
#include "provider.h"

// One forwarding instruction: mode, destination country and the parsed caller and destination
// addresses. Shared by the forward request and the address that keeps the forwarding in force,
// each holding its own reference.
class ForwardEntry {
 public:
  ForwardEntry() = default;
  ForwardEntry(const ForwardEntry&) = delete;
  ForwardEntry& operator=(const ForwardEntry&) = delete;

  // A new entry has no reference: its first holder adds one.
  LONG AddRef();
  // The release that leaves the count at 0 or below deletes the entry.
  LONG Release();
  LONG GetRefCount() const { return m_lRefCount.load(); }

  DWORD dwForwardMode = 0;      // LINEFORWARDMODE_*
  DWORD dwDestCountry = 0;      // destination country code
  DialStringList arrCallerAddress;
  DialStringList arrDestAddress;

 private:
  ~ForwardEntry() = default;
  std::atomic<LONG> m_lRefCount{0};
};

// Each element holds one reference.
using ForwardEntryList = std::vector<ForwardEntry*>;
// Releases every entry once and empties the list.
void ReleaseForwardEntries(ForwardEntryList& list);

// One LINEFORWARD element of a caller's list, its texts copied out (empty when the entry has
// none: a zero size or offset).
struct ForwardListItem {
  DWORD dwForwardMode = 0;
  std::u16string strCallerAddress;
  DWORD dwDestCountryCode = 0;
  std::u16string strDestAddress;
};

// Reads a caller's forward list into `items` (emptied first). A null list or one without
// entries gives no items and 0. Errors, with `items` left empty:
// - LINEERR_STRUCTURETOOSMALL: dwTotalSize below sizeof(LINEFORWARDLIST), or too small for
//   the header and dwNumEntries entries;
// - LINEERR_INVALPARAM: a text whose offset and size reach outside dwTotalSize or into the
//   fixed part.
// A text ends at its first NUL or at the end of its size, whichever comes first.
LONG ReadForwardList(const LINEFORWARDLIST* lpList, std::vector<ForwardListItem>& items);
