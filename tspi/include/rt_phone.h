// Phone requests (phoneSetButtonInfo ... phoneGetPhoneData). They name only their phone.
#pragma once

#include "rt_common.h"

// These requests carry the arguments of phone operations from the code that creates them to the
// handler that carries them out. Their values are given at construction and have no setters, so a
// handler reads through the getters what the creator passed in. Requests that send data to the
// phone own their bytes, so they do not depend on the caller's memory while they wait. The one
// that reads data works the other way round and points at memory it does not own.
class CTSPIPhoneConnection;

class RTSetButtonInfo : public CTSPIRequest {
 public:
  // The PHONEBUTTONINFO is a copy the creator made (CopyVarStruct) and hands over.
  RTSetButtonInfo(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwButtonLampID,
                  std::unique_ptr<BYTE[]> buttonInfo);
  DWORD GetButtonLampID() const { return m_dwButtonLampID; }
  // Points into the block the request owns: don't free it or keep it beyond the request. Null when
  // no block was handed over.
  LPPHONEBUTTONINFO GetButtonInfo() const { return reinterpret_cast<LPPHONEBUTTONINFO>(m_pButtonInfo.get()); }

 private:
  DWORD m_dwButtonLampID;
  // Kept as one block of bytes because PHONEBUTTONINFO is variable-sized: its texts lie behind the
  // fixed part and are found by offsets from its start.
  std::unique_ptr<BYTE[]> m_pButtonInfo;
};

class RTSetDisplay : public CTSPIRequest {
 public:
  RTSetDisplay(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwRow, DWORD dwColumn,
               LPCVOID lpsDisplay, DWORD dwSize);
  DWORD GetRow() const { return m_dwRow; }
  DWORD GetColumn() const { return m_dwColumn; }
  LPCVOID GetBufferPtr() const { return m_Display.GetPtr(); }
  // Counts bytes, not characters: a text of 10 WCHARs gives 20. At 0 GetBufferPtr returns null.
  DWORD GetBufferSize() const { return m_Display.GetSize(); }

 private:
  DWORD m_dwRow;
  DWORD m_dwColumn;
  SIZEDDATA m_Display;
};

class RTSetGain : public CTSPIRequest {
 public:
  RTSetGain(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevice, DWORD dwGain);
  DWORD GetHookswitchDevice() const { return m_dwHookSwitchDevice; }
  DWORD GetGain() const { return m_dwGain; }

 private:
  DWORD m_dwHookSwitchDevice;
  DWORD m_dwGain;
};

class RTSetHookswitch : public CTSPIRequest {
 public:
  RTSetHookswitch(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevices,
                  DWORD dwHookSwitchMode);
  DWORD GetHookswitchDevice() const { return m_dwHookSwitchDevices; }
  DWORD GetHookswitchState() const { return m_dwHookSwitchMode; }

 private:
  // A bit mask, so one request can name several devices: handset (1) and speaker (2) give 3, and
  // the single mode applies to both.
  DWORD m_dwHookSwitchDevices;
  DWORD m_dwHookSwitchMode;
};

class RTSetLampInfo : public CTSPIRequest {
 public:
  RTSetLampInfo(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwButtonLampID, DWORD dwLampMode);
  DWORD GetButtonLampID() const { return m_dwButtonLampID; }
  DWORD GetLampMode() const { return m_dwLampMode; }

 private:
  DWORD m_dwButtonLampID;
  DWORD m_dwLampMode;
};

class RTSetRing : public CTSPIRequest {
 public:
  RTSetRing(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwRingMode, DWORD dwVolume);
  DWORD GetRingMode() const { return m_dwRingMode; }
  DWORD GetVolume() const { return m_dwVolume; }

 private:
  DWORD m_dwRingMode;
  DWORD m_dwVolume;
};

class RTSetVolume : public CTSPIRequest {
 public:
  RTSetVolume(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevice, DWORD dwVolume);
  DWORD GetHookswitchDevice() const { return m_dwHookSwitchDevice; }
  DWORD GetVolume() const { return m_dwVolume; }

 private:
  DWORD m_dwHookSwitchDevice;
  DWORD m_dwVolume;
};

class RTSetPhoneData : public CTSPIRequest {
 public:
  RTSetPhoneData(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwDataID, LPCVOID lpData,
                 DWORD dwSize);
  DWORD GetDataID() const { return m_dwDataID; }
  // Null when the size is 0, so test GetSize before reading.
  LPCVOID GetData() const { return m_Data.GetPtr(); }
  DWORD GetSize() const { return m_Data.GetSize(); }

 private:
  DWORD m_dwDataID;
  SIZEDDATA m_Data;
};

// The buffer is TAPI's: the handler fills it before it completes the request, which the phone
// waits for (no request id).
class RTGetPhoneData : public CTSPIRequest {
 public:
  RTGetPhoneData(CTSPIPhoneConnection* pPhone, DWORD dwDataID, LPVOID lpBuffer, DWORD dwSize);
  DWORD GetDataID() const { return m_dwDataID; }
  LPVOID GetBuffer() const { return m_lpBuffer; }
  DWORD GetSize() const { return m_dwSize; }

 private:
  DWORD m_dwDataID;
  // Not owned: nothing here copies or frees it.
  LPVOID m_lpBuffer;
  // The room in the buffer, which the handler must not exceed; the request has no field for the
  // number of bytes written.
  DWORD m_dwSize;
};
