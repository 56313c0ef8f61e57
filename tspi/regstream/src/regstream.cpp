#include "regstream.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/format.h"

namespace tsplib {

namespace {

constexpr const WCHAR* kCountValue = u"Count";

std::u16string ChunkName(DWORD dwChunk) { return platform::FormatW(u"Data%d", static_cast<int>(dwChunk)); }

}  // namespace

TRegstream::TRegstream(DWORD dwDeviceId, std::u16string strProviderKey)
    : m_profile(std::move(strProviderKey)), m_dwDeviceId(dwDeviceId) {}

TRegstream::~TRegstream() { Flush(); }

bool TRegstream::Open() {
  m_buffer.clear();
  m_cbRead = m_cbWritten = 0;
  m_fDirty = false;

  const ProfileKey key = m_profile.OpenKey(m_dwDeviceId, ProfileKey::Mode::Open);
  // "Count" is taken no higher than the values the key really has, so a damaged count cannot
  // make the stream allocate more than the stored chunks and one spare.
  const DWORD dwChunks = std::min(key.GetDWord(kCountValue, 0), key.ValueCount());
  if (dwChunks == 0) return true;
  Grow(static_cast<size_t>(dwChunks) * kChunkSize);

  size_t cbLoaded = 0;
  for (DWORD n = 0; n < dwChunks; ++n) {
    DWORD cb = kChunkSize;
    // A chunk that cannot be read (missing, or larger than a chunk) ends the loading.
    if (key.QueryInto(ChunkName(n).c_str(), nullptr, m_buffer.data() + cbLoaded, cb) != ERROR_SUCCESS) break;
    cbLoaded += cb;
  }
  return true;
}

bool TRegstream::Read(LPVOID lpBuffer, DWORD dwCount) {
  if (m_cbRead + dwCount >= m_buffer.size()) return false;
  std::copy_n(m_buffer.data() + m_cbRead, dwCount, static_cast<BYTE*>(lpBuffer));
  m_cbRead += dwCount;
  return true;
}

bool TRegstream::Rewind(DWORD dwCount) {
  if (dwCount > m_cbRead) return false;
  m_cbRead -= dwCount;
  return true;
}

bool TRegstream::Write(LPCVOID lpBuffer, DWORD dwCount) {
  if (dwCount == 0) return true;
  if (m_cbWritten + dwCount >= m_buffer.size()) Grow(m_cbWritten + dwCount - m_buffer.size());
  std::copy_n(static_cast<const BYTE*>(lpBuffer), dwCount, m_buffer.data() + m_cbWritten);
  m_cbWritten += dwCount;
  m_fDirty = true;
  return true;
}

size_t TRegstream::Readable() const {
  // A read must end before the end of the buffer.
  return m_buffer.size() > m_cbRead ? m_buffer.size() - m_cbRead - 1 : 0;
}

void TRegstream::Grow(size_t cbMore) {
  const size_t cbNew = (m_buffer.size() + cbMore + kChunkSize) / kChunkSize * kChunkSize;
  try {
    m_buffer.resize(cbNew);  // zero-filled; the positions are offsets and stay valid
  } catch (const std::bad_alloc&) {
    throw schema_error("out of memory");
  } catch (const std::length_error&) {
    throw schema_error("out of memory");
  }
}

bool TRegstream::Flush() {
  if (!m_fDirty || m_cbWritten == 0) return true;
  m_fDirty = false;
  return Store();
}

bool TRegstream::Store() const {
  DWORD dwChunks = 0;
  size_t cbStored = 0;
  if (const ProfileKey key = m_profile.OpenKey(m_dwDeviceId, ProfileKey::Mode::Open)) {
    while (cbStored < m_cbWritten) {
      const DWORD cb = static_cast<DWORD>(std::min<size_t>(m_cbWritten - cbStored, kChunkSize));
      if (!key.Set(ChunkName(dwChunks).c_str(), REG_BINARY, m_buffer.data() + cbStored, cb)) break;
      cbStored += cb;
      ++dwChunks;
    }
  }
  // Chunks an earlier, longer stream left behind stay: "Count" tells how many are read.
  const bool fCounted = m_profile.SetDWord(m_dwDeviceId, kCountValue, dwChunks);
  return fCounted && cbStored == m_cbWritten;
}

}  // namespace tsplib
