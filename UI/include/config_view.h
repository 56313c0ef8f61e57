// IConfigView: what the configuration dialog's logic (CConfigDlg) needs of a window, keyed by the
// control ids of dialog 101. The logic never touches a toolkit; a view shows it to a person (the
// GTK window) or plays a script against it (ScriptedView).
//
// A view calls back into the dialog for what the user does: CConfigDlg::OnCommand (buttons,
// check boxes, radio buttons), CConfigDlg::OnUserDropDown and CConfigDlg::OnRButtonUp.
#pragma once

#include <string>
#include <string_view>

#include "platform/diag.h"
#include "platform/types.h"

class CConfigDlg;

// Message-box types: the platform's, and those it does not name.
using platform::MB_ICONINFORMATION;
using platform::MB_ICONQUESTION;
using platform::MB_ICONWARNING;
using platform::MB_OK;
using platform::MB_YESNO;
inline constexpr UINT kMbYesNoCancel = 0x00000003;
inline constexpr UINT kMbButtonMask = 0x0000000F;
inline constexpr UINT kMbIconMask = 0x000000F0;
inline constexpr UINT kMbDefButton2 = 0x00000100;
inline constexpr UINT kMbDefButton3 = 0x00000200;
inline constexpr UINT kMbDefMask = 0x00000F00;

class IConfigView {
 public:
  virtual ~IConfigView() = default;

  // Shows the dialog (after CConfigDlg::OnInitDialog) and runs until EndDialog; its result, or
  // IDCANCEL when the view could not run (no window and no script left).
  virtual int RunModal(CConfigDlg& dialog) = 0;
  virtual void EndDialog(int result) = 0;

  virtual void SetText(int id, std::u16string_view text) = 0;
  virtual std::u16string GetText(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void SetFocus(int id) = 0;

  // The list of a combo box, kept sorted; emptying it keeps the box's edit text.
  virtual void ResetList(int id) = 0;
  virtual void AddListItem(int id, std::u16string_view text) = 0;

  virtual void SetProgressRange(int low, int high) = 0;
  virtual void SetProgressStep(int step) = 0;
  virtual void SetProgressPos(int pos) = 0;
  virtual void StepProgress() = 0;

  virtual void SetWaitCursor(bool on) = 0;
  virtual void Redraw() = 0;

  // A message box: its string-table id (0 for the framework's own messages), text, and the
  // MB_* buttons, icon and default button. Returns the IDOK/IDYES/IDNO/IDCANCEL answer.
  virtual int MessageBox(int messageId, std::u16string_view text, UINT type) = 0;
};
