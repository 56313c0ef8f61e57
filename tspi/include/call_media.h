// The records a call keeps for its media services: the digit gathering under way, the tone
// lists TAPI monitors, the actions the call's timer work still has to run, and the call's hold
// on a shared media-control record.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/tapi.h"

class MediaControlInfo;

// One lineGatherDigits: the digits go into TAPI's own buffer until it is full, a termination
// digit arrives or a time-out runs out.
struct DigitGatherInfo {
  DWORD dwEndToEndID = 0;
  DWORD dwDigitModes = 0;
  LPWSTR lpBuffer = nullptr;  // TAPI's buffer of dwSize characters, not owned
  DWORD dwSize = 0;
  DWORD dwCount = 0;              // digits gathered so far
  DWORD dwFirstDigitTimeout = 0;  // ms, 0 for none
  DWORD dwInterDigitTimeout = 0;  // ms, 0 for none
  DWORD dwLastTime = 0;           // tick of the start, then of the last digit
  std::u16string strTerminationDigits;
};

// One lineMonitorTones list.
struct ToneMonitorInfo {
  DWORD dwToneListID = 0;
  std::vector<LINEMONITORTONE> arrTones;
};

// Work the call's timer runs once its time has come.
struct CallTimedEvent {
  enum Kind : DWORD { MediaAction = 1, ToneAction = 2, ToneReport = 3 };
  DWORD dwKind;
  DWORD dwStartTick;
  DWORD dwDuration;  // ms after dwStartTick
  DWORD dwValue;     // media-control action, or the tone list id of a report
  DWORD dwValue2;    // media modes of the entry that made it, or the tone's dwAppSpecific

  // Measured from the start, so the counter's wrap never makes it due early or never.
  bool IsDue(DWORD dwNow) const { return platform::TickSpanPassed(dwStartTick, dwNow, dwDuration); }
};

// A counted hold on a shared media-control record: the hold is given back when the holder
// lets go of it or dies.
class MediaControlHold {
 public:
  MediaControlHold() = default;
  MediaControlHold(const MediaControlHold&) = delete;
  MediaControlHold& operator=(const MediaControlHold&) = delete;
  ~MediaControlHold() { Reset(nullptr); }

  MediaControlInfo* Get() const { return m_pInfo; }
  // Takes a hold on the new record (null for none) and gives back the one on the old record.
  void Reset(MediaControlInfo* pInfo);

 private:
  MediaControlInfo* m_pInfo = nullptr;
};
