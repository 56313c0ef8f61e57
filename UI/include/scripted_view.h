// ScriptedView: a view of the configuration dialog that plays a script instead of showing a
// window; what the automated tests and the installer's tests drive the dialog with.
//
// A script is a list of steps, one per line or separated by ';':
//   set ID TEXT        the text of an edit field or combo box (the rest of the step, maybe empty)
//   click ID           a button; a check box toggles, a radio button is selected in its group
//   pick ID TEXT       selects an entry of a combo box's list (a failure when it is not listed)
//   drop ID            opens the list of a combo box
//   rclick             the right mouse button on the dialog
//   expect-msg ID ANSWER   the next message box must be the string-table message ID (0 for the
//                      framework's own); it is answered OK, YES, NO or CANCEL
//   expect ID TEXT     the control's text must be TEXT
//   expect-check ID 0|1    the box must be clear (0) or ticked (1)
// A step that fails, a message box the script does not expect and a script that ends before
// the dialog closes each end the dialog as cancelled (traced, never waited on).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config_view.h"

class ScriptedView : public IConfigView {
 public:
  // The environment variable that chooses the scripted view: the steps, or "@" and a file of
  // steps.
  static constexpr const char* kScriptVariable = "BRENMOOR_UI_SCRIPT";

  explicit ScriptedView(const std::string& script);
  // From kScriptVariable; none when it is not set (or its file cannot be read, which is traced).
  static std::optional<ScriptedView> FromEnvironment();

  int RunModal(CConfigDlg& dialog) override;
  void EndDialog(int result) override;
  void SetText(int id, std::u16string_view text) override;
  std::u16string GetText(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void SetFocus(int id) override { m_focus = id; }
  void ResetList(int id) override;
  void AddListItem(int id, std::u16string_view text) override;
  void SetProgressRange(int low, int high) override;
  void SetProgressStep(int step) override { m_progressStep = step; }
  void SetProgressPos(int pos) override { m_progressPos = pos; }
  void StepProgress() override;
  void SetWaitCursor(bool on) override;
  void Redraw() override {}
  int MessageBox(int messageId, std::u16string_view text, UINT type) override;

  // ---- what a test reads afterwards ----
  struct ShownMessage {
    int id;
    std::u16string text;
    UINT type;
  };
  bool Failed() const { return m_failed; }
  const std::vector<ShownMessage>& Messages() const { return m_messages; }
  const std::vector<std::u16string>& ListItems(int id) const { return m_lists[id]; }
  int ProgressPos() const { return m_progressPos; }
  int MaxProgressPos() const { return m_maxProgressPos; }
  bool WaitCursorOn() const { return m_waitCursor; }
  int WaitCursorShown() const { return m_waitCursorShown; }
  // Every box that was ever ticked.
  const std::vector<int>& EverTicked() const { return m_everTicked; }

 private:
  struct Step {
    int line;
    std::string verb;
    int id = 0;
    std::string rest;
  };
  bool Play(CConfigDlg& dialog, const Step& step);
  void Fail(const Step* step, const std::u16string& why);
  void Click(CConfigDlg& dialog, int id);

  std::vector<Step> m_steps;
  size_t m_next = 0;
  std::optional<int> m_result;
  bool m_failed = false;
  std::map<int, std::u16string> m_texts;
  std::map<int, bool> m_checks;
  std::map<int, bool> m_enabled;
  mutable std::map<int, std::vector<std::u16string>> m_lists;
  std::vector<ShownMessage> m_messages;
  std::vector<int> m_everTicked;
  int m_focus = 0;
  int m_progressLow = 0;
  int m_progressHigh = 100;
  int m_progressStep = 10;
  int m_progressPos = 0;
  int m_maxProgressPos = 0;
  bool m_waitCursor = false;
  int m_waitCursorShown = 0;
};
