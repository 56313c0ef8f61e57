/*
 * Plays a dialog from a script instead of a user, standing in for the view and keeping its texts,
 * ticks, lists and enabled states in memory. The constructor cuts the script into steps, RunModal
 * plays them in order, and the dialog acts back through the view calls. A message box takes the
 * step after the current one as its answer. The run ends at the first EndDialog or the first
 * failure, and a failure makes the result IDCANCEL even if the dialog had closed with another.
 */
#include "scripted_view.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_dlg.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "resource.h"
#include "ui_trace.h"

using namespace uires;

namespace {

bool IsRadio(int id) {
  return (id >= IDC_NAME_CN && id <= IDC_NAME_TEMPLATE) || (id >= IDC_CONTROL_SELECTED && id <= IDC_MONITOR_ALL);
}

bool IsCheckBox(int id) {
  return id == IDC_NONSTDPORT || std::find(std::begin(kStatusIds), std::end(kStatusIds), id) != std::end(kStatusIds);
}

// Valid only for an id that IsRadio accepts; it needs the name group's ids to lie below the
// control group's.
std::pair<int, int> RadioGroup(int id) {
  return id <= IDC_NAME_TEMPLATE ? std::pair{IDC_NAME_CN, IDC_NAME_TEMPLATE}
                                 : std::pair{IDC_CONTROL_SELECTED, IDC_MONITOR_ALL};
}

int AnswerOf(const std::string& word) {
  static const std::pair<const char*, int> answers[] = {{"OK", IDOK}, {"YES", IDYES}, {"NO", IDNO}, {"CANCEL", IDCANCEL}};
  for (const auto& [name, answer] : answers)
    if (platform::lstrcmpiA(word.c_str(), name) == 0) return answer;
  return 0;
}

// The step as a trace shows it: a password's text stays out.
std::u16string Shown(const std::string& verb, int id, const std::string& rest) {
  std::string shown = verb;
  if (id != 0) shown.append(" ").append(std::to_string(id));
  const std::string_view text = verb == "set" && id == IDC_PASSWORD ? "<passwordhidden>" : std::string_view(rest);
  if (!text.empty()) shown.append(" ").append(text);
  return platform::Utf8ToWide(shown);
}

}  // namespace

ScriptedView::ScriptedView(const std::string& script) {
  std::string normalized = script;
  // Semicolons separate steps just as line ends do, so no step's text can contain one.
  std::replace(normalized.begin(), normalized.end(), ';', '\n');
  std::istringstream lines(normalized);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line.erase(0, line.find_first_not_of(" \t\r"));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Step step{number, line.substr(0, line.find(' ')), 0, {}};
    const size_t idStart = line.find(' ');
    if (idStart != std::string::npos) {
      // "set 1001 my host" splits into the verb set, id 1001 and the rest "my host". Without a
      // leading number the id stays 0 and the whole remainder is the rest. Just one space after
      // the number is dropped; more belong to the text.
      std::string rest = line.substr(idStart + 1);
      char* end = nullptr;
      const long id = std::strtol(rest.c_str(), &end, 10);
      if (end != rest.c_str()) {
        step.id = static_cast<int>(id);
        rest = std::string(end);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      }
      step.rest = rest;
    }
    m_steps.push_back(std::move(step));
  }
  for (int id : {IDOK, IDCANCEL, IDC_VERIFY}) m_enabled[id] = true;
}

// The variable holds the script itself, or @ and the path of a file with it. Unset or unreadable
// gives no view; a set but empty value gives a script without steps, which fails as soon as it
// runs.
std::optional<ScriptedView> ScriptedView::FromEnvironment() {
  const char* value = std::getenv(kScriptVariable);
  if (value == nullptr) return std::nullopt;
  if (value[0] != '@') return ScriptedView(value);
  std::ifstream file(value + 1);
  if (!file) {
    UiTrace(u"cannot read the dialog script %S", value + 1);
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  return ScriptedView(text.str());
}

int ScriptedView::RunModal(CConfigDlg& dialog) {
  while (!m_result && !m_failed) {
    if (m_next >= m_steps.size()) {
      Fail(nullptr, u"the script ended before the dialog closed");
      break;
    }
    // m_next moves on before the step is played, so a message box raised inside it finds the
    // following step at m_next.
    const Step& step = m_steps[m_next++];
    UiTrace(u"script: %s", Shown(step.verb, step.id, step.rest));
    if (!Play(dialog, step) && !m_failed) Fail(&step, u"step failed");
  }
  return m_failed ? IDCANCEL : *m_result;
}

bool ScriptedView::Play(CConfigDlg& dialog, const Step& step) {
  const std::u16string text = platform::Utf8ToWide(step.rest);
  if (step.verb == "set") {
    SetText(step.id, text);
  } else if (step.verb == "click") {
    if (!IsEnabled(step.id)) {
      Fail(&step, u"the control is disabled");
      return false;
    }
    Click(dialog, step.id);
  } else if (step.verb == "pick") {
    const auto& items = m_lists[step.id];
    if (std::find(items.begin(), items.end(), text) == items.end()) {
      Fail(&step, u"not in the list");
      return false;
    }
    SetText(step.id, text);
  } else if (step.verb == "drop") {
    dialog.OnUserDropDown();
  } else if (step.verb == "rclick") {
    dialog.OnRButtonUp();
  } else if (step.verb == "expect") {
    if (GetText(step.id) != text) {
      Fail(&step, u"the text is '" + GetText(step.id) + u"'");
      return false;
    }
  } else if (step.verb == "expect-check") {
    if (GetCheck(step.id) != (step.rest == "1")) {
      Fail(&step, u"the box is not as expected");
      return false;
    }
  } else if (step.verb == "expect-msg") {
    // MessageBox consumes the expect-msg steps that are met; one that arrives here had no message.
    Fail(&step, u"the message was not shown");
    return false;
  } else {
    Fail(&step, u"unknown step");
    return false;
  }
  return true;
}

// The ticks change before OnCommand, so the handler already reads the new state. A radio button
// also clears the others of its group.
void ScriptedView::Click(CConfigDlg& dialog, int id) {
  if (IsRadio(id)) {
    const auto [first, last] = RadioGroup(id);
    for (int other = first; other <= last; ++other) SetCheck(other, other == id);
  } else if (IsCheckBox(id)) {
    SetCheck(id, !GetCheck(id));
  }
  dialog.OnCommand(id);
}

void ScriptedView::Fail(const Step* step, const std::u16string& why) {
  m_failed = true;
  if (step != nullptr)
    UiTrace(u"script: line %d (%s) failed: %s", step->line, Shown(step->verb, step->id, step->rest), why);
  else
    UiTrace(u"script: %s - the dialog is cancelled", why);
}

void ScriptedView::EndDialog(int result) {
  if (!m_result) m_result = result;
}

// Each message must be announced by the very next step: rclick followed by "expect-msg 0 YES"
// answers a box of OnRButtonUp, whose id is 0, with IDYES. After a failure each further box gets
// IDCANCEL, so the running handler can finish without the script.
int ScriptedView::MessageBox(int messageId, std::u16string_view text, UINT type) {
  m_messages.push_back({messageId, std::u16string(text), type});
  UiTrace(u"script: message %d: %s", messageId, text);
  if (m_failed) return IDCANCEL;
  const Step* step = m_next < m_steps.size() ? &m_steps[m_next] : nullptr;
  if (step == nullptr || step->verb != "expect-msg" || step->id != messageId) {
    m_failed = true;
    UiTrace(u"script: message %d was not expected", messageId);
    return (type & kMbButtonMask) == MB_OK ? IDOK : IDCANCEL;
  }
  ++m_next;
  const int answer = AnswerOf(step->rest);
  if (answer == 0) Fail(step, u"unknown answer");
  return answer != 0 ? answer : IDCANCEL;
}

void ScriptedView::SetText(int id, std::u16string_view text) { m_texts[id] = std::u16string(text); }

std::u16string ScriptedView::GetText(int id) const {
  auto it = m_texts.find(id);
  return it != m_texts.end() ? it->second : std::u16string();
}

void ScriptedView::SetCheck(int id, bool checked) {
  m_checks[id] = checked;
  // Kept even after the box is cleared again, each id once in the order of its first tick.
  if (checked && std::find(m_everTicked.begin(), m_everTicked.end(), id) == m_everTicked.end())
    m_everTicked.push_back(id);
}

bool ScriptedView::GetCheck(int id) const {
  auto it = m_checks.find(id);
  return it != m_checks.end() && it->second;
}

void ScriptedView::Enable(int id, bool enabled) { m_enabled[id] = enabled; }

bool ScriptedView::IsEnabled(int id) const {
  auto it = m_enabled.find(id);
  return it == m_enabled.end() || it->second;
}

void ScriptedView::ResetList(int id) { m_lists[id].clear(); }

void ScriptedView::AddListItem(int id, std::u16string_view text) {
  auto& items = m_lists[id];
  // Insertion keeps the list sorted without regard to case; an equal name goes after those present
  // and is not dropped.
  items.insert(std::upper_bound(items.begin(), items.end(), text,
                                [](std::u16string_view a, const std::u16string& b) {
                                  return platform::CompareNoCase(a, b) < 0;
                                }),
               std::u16string(text));
}

void ScriptedView::SetProgressRange(int low, int high) {
  m_progressLow = low;
  m_progressHigh = high;
}

void ScriptedView::StepProgress() {
  m_progressPos = std::min(m_progressPos + m_progressStep, m_progressHigh);
  // Remembers the furthest point, since VerifyConfiguration sets the position back to 0 at its
  // end.
  m_maxProgressPos = std::max(m_maxProgressPos, m_progressPos);
}

void ScriptedView::SetWaitCursor(bool on) {
  // Counts changes from off to on; a repeated on adds nothing.
  if (on && !m_waitCursor) ++m_waitCursorShown;
  m_waitCursor = on;
}
