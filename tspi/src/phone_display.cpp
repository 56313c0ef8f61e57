// PhoneButton and PhoneDisplay: the phone's buttons with lamps and its character display.
#include <stdexcept>

#include "phone.h"
#include "platform/diag.h"

PhoneButton::PhoneButton(DWORD dwFunction, DWORD dwMode, DWORD dwAvailLampModes, DWORD dwLampMode, std::u16string text)
    : m_dwFunction(dwFunction),
      m_dwMode(dwMode),
      m_dwAvailLampModes(dwAvailLampModes),
      m_dwLampMode(dwLampMode),
      m_strText(std::move(text)) {}

void PhoneButton::SetInfo(DWORD dwFunction, DWORD dwMode, std::u16string text) {
  m_dwFunction = dwFunction;
  m_dwMode = dwMode;
  m_strText = std::move(text);
}

// One shared bit is enough to store the whole value: with 0x6 available, 0x2 is stored, while 0x8
// fails the assertion and leaves the old mode.
void PhoneButton::SetLampMode(DWORD dwLampMode) {
  BRENMOOR_ASSERT(m_dwAvailLampModes & dwLampMode);
  if ((m_dwAvailLampModes & dwLampMode) != 0) m_dwLampMode = dwLampMode;
}

// Sizes out of range leave the display as it was. Clear comes last because it allocates the text
// from the new sizes.
void PhoneDisplay::Init(int nColumns, int nRows, char16_t cLF) {
  if (nColumns <= 0 || nRows <= 0 || !IsWithinLimits(nColumns, nRows)) return;
  m_nColumns = nColumns;
  m_nRows = nRows;
  m_cLF = cLF;
  Clear();
}

void PhoneDisplay::Clear() {
  m_nCursorColumn = m_nCursorRow = 0;
  m_text.assign(static_cast<size_t>(m_nColumns) * static_cast<size_t>(m_nRows), u' ');
}

// -1 stands for the cursor's column or row, and other positions outside the display are ignored.
// Cells are stored row by row: column 3 of row 1 on a 20-column display is cell 23.
void PhoneDisplay::SetChar(int nColumn, int nRow, char16_t cChar) {
  BRENMOOR_ASSERT(IsSetUp());
  BRENMOOR_ASSERT(cChar != u'\0');
  BRENMOOR_ASSERT(cChar != m_cLF);
  if (!IsSetUp()) throw std::runtime_error("bad pointer");
  if (nColumn == -1) nColumn = m_nCursorColumn;
  if (nRow == -1) nRow = m_nCursorRow;
  if (nColumn >= 0 && nColumn < m_nColumns && nRow >= 0 && nRow < m_nRows)
    m_text[static_cast<size_t>(nColumn + nRow * m_nColumns)] = cChar;
}

void PhoneDisplay::NextRow() {
  m_nCursorColumn = 0;
  m_nCursorRow = (m_nCursorRow + 1 < m_nRows) ? m_nCursorRow + 1 : 0;
}

// A line feed only moves the cursor and is not stored. After column 19 of 20 the cursor goes to
// the next row, and after the last row back to row 0, where old text stays until overwritten.
void PhoneDisplay::AddChar(char16_t cChar) {
  if (cChar == m_cLF) {
    NextRow();
    return;
  }
  SetChar(-1, -1, cChar);
  if (++m_nCursorColumn >= m_nColumns) NextRow();
}

void PhoneDisplay::SetCursor(int nColumn, int nRow) {
  if (nColumn >= 0 && nColumn < m_nColumns) m_nCursorColumn = nColumn;
  if (nRow >= 0 && nRow < m_nRows) m_nCursorRow = nRow;
}

void PhoneDisplay::ClearRow(int nRow) {
  if (nRow < 0 || nRow >= m_nRows) return;
  std::fill_n(m_text.begin() + nRow * m_nColumns, m_nColumns, u' ');
}
