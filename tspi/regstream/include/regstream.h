// tsplib::TRegstream: the device stream. A byte stream kept in one growing memory buffer,
// loaded from and stored to the REG_BINARY chunks "Data0", "Data1", ... (at most 1024 bytes
// each) of a device key, with the number of chunks in the key's "Count".
//
// One stream serves one load or one save: construct, Open, read or write, Close (or destroy,
// which stores what was written).
#pragma once

#include <string>
#include <vector>

#include "regprofile.h"
#include "tstream.h"

namespace tsplib {

class TRegstream : public TStream {
 public:
  static constexpr DWORD kChunkSize = 1024;

  // No registry access yet.
  TRegstream(DWORD dwDeviceId, std::u16string strProviderKey);
  ~TRegstream() override;  // stores what was written

  // Loads the stored chunks into a zero-filled buffer one spare chunk larger than they are, so a
  // reader that asks for more than was stored sees zeros before it fails. Always true.
  bool Open() override;
  void Close() override { Flush(); }
  // Fails when the read would reach or pass the end of the buffer.
  bool Read(LPVOID lpBuffer, DWORD dwCount) override;
  // False when that would step back before the start of the buffer.
  bool Rewind(DWORD dwCount) override;
  // Appends, growing the buffer (schema_error "out of memory" when it cannot).
  bool Write(LPCVOID lpBuffer, DWORD dwCount) override;
  size_t Readable() const override;

  // Stores the bytes written since the stream was opened, when any were written since the last
  // store, and sets "Count" to the chunks stored. The device key must exist: the stream never
  // creates it. True when every byte and the count reached the registry (or nothing was due).
  bool Flush();

  DWORD GetDeviceId() const { return m_dwDeviceId; }

 private:
  void Grow(size_t cbMore);
  bool Store() const;

  bool m_fDirty = false;
  RegistryProfile m_profile;
  std::vector<BYTE> m_buffer;  // its size is the stream's capacity
  size_t m_cbRead = 0;         // read position
  size_t m_cbWritten = 0;      // write position
  DWORD m_dwDeviceId;
};

}  // namespace tsplib
