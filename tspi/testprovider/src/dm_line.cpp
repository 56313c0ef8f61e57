// CDMTestLine: the test provider's line.
#include "dm_line.h"

void CDMTestLine::OnTimer() {
  ++m_dwTicks;
  CTSPILineConnection::OnTimer();
}
