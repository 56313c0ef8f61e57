// AgentProxyChannel: the two shared sections of the agent proxy, their semaphores and events.
#include <algorithm>
#include <cstring>
#include <string>

#include "agent_proxy.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "tracelog.h"

namespace {

// Two DWORDs open a section: the bytes in use, which count this header too, and the number of
// readers. An empty section therefore says 8, not 0.
constexpr DWORD SECTION_HEADER_SIZE = 8;
constexpr DWORD SECTION_USED = 0;
constexpr DWORD SECTION_READERS = 4;
// Bounds on the waits for a section's semaphore (a peer holds it only while copying) and for one
// slice of the wait for data, after which the shut-down event is looked at again.
constexpr DWORD LOCK_WAIT_MS = 5000;
constexpr DWORD DATA_WAIT_SLICE_MS = 250;
constexpr DWORD READER_SLOTS_SIZE = 8;
// One bit of the slot word per reader. Attach enforces the limit by testing for a full word, so
// changing this number alone admits nobody more.
constexpr DWORD MAX_READERS = 32;

// Copied rather than read through a DWORD pointer, because records are packed by byte size: after
// one of 41 bytes the next starts unaligned.
DWORD WordAt(const BYTE* lpBase, DWORD dwOffset) {
  DWORD dwValue;
  std::memcpy(&dwValue, lpBase + dwOffset, sizeof(dwValue));
  return dwValue;
}

void SetWordAt(BYTE* lpBase, DWORD dwOffset, DWORD dwValue) {
  std::memcpy(lpBase + dwOffset, &dwValue, sizeof(dwValue));
}

std::u16string NameWith(std::u16string_view name, char16_t suffix) {
  std::u16string text(name);
  text += suffix;
  return text;
}

// Holds a section's semaphore; Held() is false when it could not be had in time.
class SectionLock {
 public:
  // May block for up to LOCK_WAIT_MS and can fail, so callers have to test Held() before they
  // touch the section.
  explicit SectionLock(SharedSemaphore& semaphore) : m_semaphore(semaphore), m_fHeld(semaphore.Wait(LOCK_WAIT_MS)) {
    if (!m_fHeld) DebugTrace(TRC_AGENTPROXY, u"Agent proxy: a section stayed locked for %lu ms\n", LOCK_WAIT_MS);
  }
  ~SectionLock() {
    // Releasing without having got the semaphore would let a second process in beside its real
    // holder.
    if (m_fHeld) m_semaphore.Release();
  }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;
  bool Held() const { return m_fHeld; }

 private:
  SharedSemaphore& m_semaphore;
  bool m_fHeld;
};

// The bytes in use of a section, made sane first: a header that claims less than itself or more
// than the section is taken for an empty section.
DWORD UsedBytes(SharedSection& section) {
  // The caller must hold the section's semaphore, as the header may be rewritten. In a section of
  // 4096 bytes, 8 to 4096 is accepted, while 0 or 5000 is reset to 8.
  BYTE* lpBase = section.data();
  const DWORD dwUsed = WordAt(lpBase, SECTION_USED);
  if (dwUsed >= SECTION_HEADER_SIZE && dwUsed <= section.size()) return dwUsed;
  DebugTrace(TRC_WARNINGS, u"Agent proxy: a section claimed %lu bytes in use; its records are dropped\n", dwUsed);
  SetWordAt(lpBase, SECTION_USED, SECTION_HEADER_SIZE);
  return SECTION_HEADER_SIZE;
}

// Closes the gap by moving the later records down. With 108 bytes in use, removing 40 at offset 8
// moves 60 bytes and leaves 68. The caller's dwUsed is updated too, and dwOffset then names the
// next record.
void RemoveRecord(BYTE* lpBase, DWORD& dwUsed, DWORD dwOffset, DWORD dwSize) {
  std::memmove(lpBase + dwOffset, lpBase + dwOffset + dwSize, dwUsed - dwOffset - dwSize);
  dwUsed -= dwSize;
  SetWordAt(lpBase, SECTION_USED, dwUsed);
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

AcdRecord::AcdRecord(DWORD dwSize)
    : m_words((std::max(dwSize, ACD_HEADER_SIZE) + 3) / 4, 0), m_dwSize(std::max(dwSize, ACD_HEADER_SIZE)) {
  Set(ACD_SIZE, m_dwSize);
}

// The storage is rounded up to whole words while m_dwSize keeps the exact length: 41 bytes take 11
// words. The caller vouches that dwSize bytes can be read at lpData.
AcdRecord::AcdRecord(const BYTE* lpData, DWORD dwSize) : m_words((dwSize + 3) / 4, 0), m_dwSize(dwSize) {
  std::memcpy(m_words.data(), lpData, dwSize);
}

// A word not wholly inside the record reads as 0, which looks like a stored 0; where that matters
// the size must be checked first. The sum is 64-bit because 0xFFFFFFFE + 4 would wrap to 2.
DWORD AcdRecord::Get(DWORD dwOffset) const {
  if (static_cast<uint64_t>(dwOffset) + sizeof(DWORD) > m_dwSize) return 0;
  return WordAt(Data(), dwOffset);
}

// A write that doesn't fit is ignored without notice, so a record must be made large enough for
// its fields beforehand.
void AcdRecord::Set(DWORD dwOffset, DWORD dwValue) {
  if (static_cast<uint64_t>(dwOffset) + sizeof(DWORD) <= m_dwSize) SetWordAt(Data(), dwOffset, dwValue);
}

// ---- open and close -----------------------------------------------------------------------------

bool AgentProxyChannel::OpenSide(Side& side, std::u16string_view name, DWORD dwSize) {
  side.semaphore = SharedSemaphore::CreateOrOpen(NameWith(name, u's'), 1, 1);
  side.event = SharedEvent::CreateOrOpen(NameWith(name, u'e'), false);
  // Never smaller than the header, so both header words exist whatever size was asked for.
  side.section = SharedSection::CreateOrOpen(name, std::max(dwSize, SECTION_HEADER_SIZE), nullptr);
  return side.semaphore && side.event && side.section;
}

bool AgentProxyChannel::Open(std::u16string_view inName, DWORD dwInSize, std::u16string_view outName,
                             DWORD dwOutSize) {
  if (m_fOpen) return true;
  m_readerSlots = SharedSection::CreateOrOpen(NameWith(inName, u'r'), READER_SLOTS_SIZE, nullptr);
  // Attach stands last because it uses the semaphores and sections that the other tests have just
  // shown to exist.
  if (!OpenSide(m_in, inName, dwInSize) || !OpenSide(m_out, outName, dwOutSize) || !m_readerSlots || !Attach()) {
    m_in = {};
    m_out = {};
    m_readerSlots.reset();
    return false;
  }
  m_fOpen = true;
  return true;
}

// Enters this channel as a reader of the inbound section, and prepares the outbound one without
// counting itself there.
bool AgentProxyChannel::Attach() {
  {
    // A section is zero-filled when made: whoever locks it first writes its header.
    SectionLock lock(*m_in.semaphore);
    if (!lock.Held()) return false;
    BYTE* lpSlots = m_readerSlots->data();
    const DWORD dwAttached = WordAt(lpSlots, 0);
    if (dwAttached == 0xFFFFFFFF) {
      DebugTrace(TRC_AGENTPROXY, u"Agent proxy: already %lu readers attached\n", MAX_READERS);
      return false;
    }
    // With slots 1011 taken, the complement ends in 0100 and the sum is 1100, which leaves 0100.
    m_dwReaderBit = ~dwAttached & (dwAttached + 1);  // the lowest free slot
    SetWordAt(lpSlots, 0, dwAttached | m_dwReaderBit);
    BYTE* lpBase = m_in.section->data();
    if (WordAt(lpBase, SECTION_USED) == 0) {
      SetWordAt(lpBase, SECTION_USED, SECTION_HEADER_SIZE);
      SetWordAt(lpBase, SECTION_READERS, 1);
    } else {
      // Another process made the section already; its records stay and only the reader count
      // grows.
      SetWordAt(lpBase, SECTION_READERS, WordAt(lpBase, SECTION_READERS) + 1);
    }
  }
  // The inbound lock went with its scope, so the two semaphores are never held together.
  SectionLock lock(*m_out.semaphore);
  if (!lock.Held()) return false;
  BYTE* lpBase = m_out.section->data();
  if (WordAt(lpBase, SECTION_USED) == 0) {
    SetWordAt(lpBase, SECTION_USED, SECTION_HEADER_SIZE);
    // This side only writes here. Until a reader counts itself in, Write refuses records.
    SetWordAt(lpBase, SECTION_READERS, 0);
  }
  return true;
}

void AgentProxyChannel::Close() {
  if (!m_fOpen) return;
  m_fOpen = false;
  {
    SectionLock lock(*m_in.semaphore);
    if (lock.Held()) {
      BYTE* lpBase = m_in.section->data();
      const DWORD dwReaders = WordAt(lpBase, SECTION_READERS);
      // Stops at 0, since a wrap to 0xFFFFFFFF would make the section look full of readers.
      if (dwReaders > 0) SetWordAt(lpBase, SECTION_READERS, dwReaders - 1);
      BYTE* lpSlots = m_readerSlots->data();
      // Frees the slot for another reader, and broadcast records no longer wait for this one.
      SetWordAt(lpSlots, 0, WordAt(lpSlots, 0) & ~m_dwReaderBit);
    }
  }
  // Comes after the block above because the lock there still refers to m_in's semaphore.
  m_in = {};
  m_out = {};
  m_readerSlots.reset();
}

void AgentProxyChannel::Interrupt() {
  if (m_fOpen) m_in.event->WakeWaiters();
}

// ---- write --------------------------------------------------------------------------------------

bool AgentProxyChannel::Write(AcdRecord& record) {
  // A count of 0 tells readers to ignore whatever the reader bits of this record hold.
  record.Set(ACD_READCOUNT, 0);
  if (!m_fOpen || record.Size() < ACD_HEADER_SIZE) return false;
  SectionLock lock(*m_out.semaphore);
  if (!lock.Held()) return false;
  BYTE* lpBase = m_out.section->data();
  const DWORD dwUsed = UsedBytes(*m_out.section);
  // Fails at once rather than waiting for a reader or for room. UsedBytes never exceeds the
  // section size, so the subtraction can't wrap.
  if (WordAt(lpBase, SECTION_READERS) == 0 || record.Size() > m_out.section->size() - dwUsed) return false;
  std::memcpy(lpBase + dwUsed, record.Data(), record.Size());
  SetWordAt(lpBase, SECTION_USED, dwUsed + record.Size());
  // Signalled while the lock is still held, so a reader that gets the lock sees the record and its
  // signal together.
  m_out.event->Set();
  return true;
}

// ---- read ---------------------------------------------------------------------------------------

bool AgentProxyChannel::Read(DWORD dwProviderID, std::unique_ptr<AcdRecord>& record, HANDLE hevtShutdown,
                             DWORD dwMaxWait) {
  // Returns at most one record. True with an empty pointer means try again; false means that
  // reading is over.
  record.reset();
  if (!m_fOpen) return false;
  const DataWait wait = WaitForData(hevtShutdown, dwMaxWait);
  if (wait == DataWait::Shutdown) return false;
  if (wait == DataWait::TimedOut) return true;
  SectionLock lock(*m_in.semaphore);
  if (!lock.Held()) return true;
  ++m_nScans;
  // Writers signal under this lock, so this generation is the one whose records are seen now.
  const uint32_t dwGeneration = m_in.event->Generation();
  record = TakeRecord(dwProviderID);
  // Records meant for other providers may remain, so the event is reset only when the section is
  // empty.
  if (UsedBytes(*m_in.section) == SECTION_HEADER_SIZE) m_in.event->Reset();
  // After a hit more records may be waiting, so the next wait accepts the current signal. After a
  // miss it wants a newer one, or records left for others would keep this loop spinning.
  m_dwSeenGeneration = record ? SharedEvent::kAnyGeneration : dwGeneration;
  return true;
}

AgentProxyChannel::DataWait AgentProxyChannel::WaitForData(HANDLE hevtShutdown, DWORD dwMaxWait) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    // Looked at before the data, so a full section can't hold up the shut-down.
    if (hevtShutdown != nullptr && WaitForSingleObject(hevtShutdown, 0) == WAIT_OBJECT_0) return DataWait::Shutdown;
    DWORD dwSlice = DATA_WAIT_SLICE_MS;
    // With a limit of 600 ms and 500 gone, the slice is 100. The inner min keeps the remainder at
    // 0 once the limit has passed, and the unsigned difference survives a wrap of the tick count.
    if (dwMaxWait != INFINITE) dwSlice = std::min(dwSlice, dwMaxWait - std::min(dwMaxWait, GetTickCount() - dwStart));
    if (m_in.event->Wait(dwSlice, m_dwSeenGeneration)) return DataWait::Data;
    if (dwMaxWait != INFINITE && GetTickCount() - dwStart >= dwMaxWait) return DataWait::TimedOut;
  }
}

// Walks the records in order and returns a copy of the first one this reader should get. The
// caller must hold the inbound semaphore.
std::unique_ptr<AcdRecord> AgentProxyChannel::TakeRecord(DWORD dwProviderID) {
  BYTE* lpBase = m_in.section->data();
  DWORD dwUsed = UsedBytes(*m_in.section);
  const DWORD dwAttached = WordAt(m_readerSlots->data(), 0) | m_dwReaderBit;
  DWORD dwOffset = SECTION_HEADER_SIZE;
  while (dwOffset < dwUsed) {
    const DWORD dwRest = dwUsed - dwOffset;
    const DWORD dwSize = dwRest >= sizeof(DWORD) ? WordAt(lpBase, dwOffset + ACD_SIZE) : 0;
    if (dwRest < ACD_HEADER_SIZE || dwSize < ACD_HEADER_SIZE || dwSize > dwRest) {
      // Nothing after a broken record can be found again: it and the rest go.
      DebugTrace(TRC_WARNINGS,
                 u"Agent proxy: refused a record of %lu bytes at offset %lu (%lu bytes in use); the rest is dropped\n",
                 dwSize, dwOffset, dwUsed);
      dwUsed = dwOffset;
      SetWordAt(lpBase, SECTION_USED, dwUsed);
      break;
    }
    const DWORD dwTarget = WordAt(lpBase, dwOffset + ACD_PROVIDERID);
    // A record for one provider leaves the section as soon as it is taken; broadcasts stay until
    // each attached reader has had them.
    if (dwTarget == dwProviderID && dwTarget != ACD_ALL_PROVIDERS) {
      auto pRecord = std::make_unique<AcdRecord>(lpBase + dwOffset, dwSize);
      RemoveRecord(lpBase, dwUsed, dwOffset, dwSize);
      return pRecord;
    }
    if (dwTarget == ACD_ALL_PROVIDERS) {
      // A record nobody has read yet carries no reader bits, whatever its writer left there.
      const DWORD dwReadCount = WordAt(lpBase, dwOffset + ACD_READCOUNT);
      const DWORD dwReadBy = dwReadCount == 0 ? 0 : WordAt(lpBase, dwOffset + ACD_RESERVED);
      if ((dwReadBy & m_dwReaderBit) == 0) {
        auto pRecord = std::make_unique<AcdRecord>(lpBase + dwOffset, dwSize);
        // The reader bits are bookkeeping of the section, so the caller's copy goes out without
        // them.
        pRecord->Set(ACD_RESERVED, 0);
        SetWordAt(lpBase, dwOffset + ACD_RESERVED, dwReadBy | m_dwReaderBit);
        SetWordAt(lpBase, dwOffset + ACD_READCOUNT, dwReadCount + 1);
        // With readers 011 attached and 010 already marked, reader 001 completes the set and the
        // record goes. Had nobody read it before, it would stay for 010.
        if (((dwReadBy | m_dwReaderBit) & dwAttached) == dwAttached) RemoveRecord(lpBase, dwUsed, dwOffset, dwSize);
        return pRecord;
      }
      if ((dwReadBy & dwAttached) == dwAttached) {
        // Every reader still attached has it (one that read it left meanwhile).
        RemoveRecord(lpBase, dwUsed, dwOffset, dwSize);
        // The next record has moved to this same offset, so dwOffset must not advance.
        continue;
      }
    }
    // Reached for records of other providers and for broadcasts this reader already has; both stay
    // where they are.
    dwOffset += dwSize;
  }
  return nullptr;
}
