// CConfigDlg: construction, the dialog's start, its radio buttons, the busy state and the data
// exchange between the members and the view's controls.
#include "config_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/host_lookup.h"
#include "platform/text.h"
#include "resource.h"
#include "ui_trace.h"

using namespace uires;

// Runs the configuration dialog's logic against an abstract view. The members start from a valid
// device's settings or from defaults; UpdateData then copies them to the controls and back.
// DoModal fills the controls before it hands this object to the view's modal loop, and OnCommand
// routes control ids to the handlers. A handler that changes members reads the controls first,
// makes its change and then shows all members again; in another order, typed text or the change
// itself would be lost. WinSock, once started here, stays up until the destructor.
CConfigDlg::CConfigDlg(CUIDevice* pDevice, IConfigView& view, HWND) : m_pDevice(pDevice), m_view(view) {
  UiTrace(u"config dialog on device 0x%lx", pDevice != nullptr ? pDevice->GetProviderID() : 0);
  if (pDevice != nullptr && pDevice->IsValid()) {
    UiTrace(u"device data is valid - restoring current config");
    const DeviceConfig& config = pDevice->Config();
    m_strAccount = config.account;
    m_strPassword = config.password;
    m_strHost = config.host;
    m_nPort = static_cast<int>(config.port);
    m_strTemplate = config.lineTemplate;
    m_strUser = config.user;
    m_fNonStdPort = config.port != kDefaultPort;
  } else {
    UiTrace(u"constructor: no device data - setting default values");
    m_strAccount = kDefaultAccount;
    m_strHost = kDefaultPbxHost;
    m_nPort = kDefaultPort;
    m_strTemplate = kNameTemplate;
  }
  platform::WSADATA data;
  if (platform::WSAStartup(MAKEWORD(2, 2), &data) == 0) {
    m_fSocketStarted = true;
    UiTrace(u"negotiated WinSock version %i.%i", LOBYTE(data.wVersion), HIBYTE(data.wVersion));
  }
}

CConfigDlg::~CConfigDlg() {
  // Overwrites the password while the string still owns its buffer; the members are destroyed only
  // after this body.
  std::fill(m_strPassword.begin(), m_strPassword.end(), u'\0');
  // Balances a successful WSAStartup only; a failed one must not be paired with a cleanup.
  if (m_fSocketStarted) platform::WSACleanup();
}

int CConfigDlg::DoModal() {
  OnInitDialog();
  return m_view.RunModal(*this);
}

void CConfigDlg::OnInitDialog() {
  // Comes first because OnTapiNameTemplate below reads every control back into the members, which
  // would otherwise pick up controls that were never filled.
  UpdateData(false);
  const std::u16string version = platform::FormatW(u"%s %s[%s] %s", kProductName, kBuildKind, kBuildId, kCopyright);
  UiTrace(u"version(%s)", version);
  m_view.SetText(IDC_VERSION, version);
  // Must precede OnTapiNameTemplate, which takes its choice from the checked name button.
  InitRadioButtons();
  m_view.Redraw();
  if (m_pDevice != nullptr && m_pDevice->IsValid()) {
    UiTrace(u"device data is valid - restoring current config");
  } else {
    UiTrace(u"OnInit: no device data - setting default values");
    OnTapiNameTemplate();
  }
  m_view.SetProgressPos(0);
  m_view.SetFocus(IDC_HOST);
}

namespace {

// Checks one button of a radio group and clears the others.
void CheckRadio(IConfigView& view, int first, int last, int checked) {
  // Walks every id between the two, so a group's buttons need consecutive resource ids.
  for (int id = first; id <= last; ++id) view.SetCheck(id, id == checked);
}

}  // namespace

void CConfigDlg::InitRadioButtons() {
  const LONG mode = m_pDevice != nullptr ? m_pDevice->Config().controlMode : 0;
  // The stored mode is itself a resource id, so renumbering these buttons would change the meaning
  // of saved settings. A mode that is neither of the two named here falls back to the
  // selected-lines button.
  const int control = mode == IDC_CONTROL_ALL || mode == IDC_MONITOR_ALL ? mode : IDC_CONTROL_SELECTED;
  CheckRadio(m_view, IDC_CONTROL_SELECTED, IDC_MONITOR_ALL, control);
  UiTrace(u"control(%i, %i. >%i)", IDC_CONTROL_SELECTED, IDC_MONITOR_ALL, control);

  int name = IDC_NAME_CN;
  if (m_pDevice != nullptr) {
    const std::u16string& tpl = m_pDevice->Config().lineTemplate;
    // Compares the whole text: a saved template that differs from the three constants in even one
    // character selects the free-text button.
    name = tpl == kNameTemplate ? IDC_NAME_CN
           : tpl == kNicknameTemplate ? IDC_NAME_NICK
           : tpl == kNumberTemplate   ? IDC_NAME_NUMBER
                                      : IDC_NAME_TEMPLATE;
  }
  CheckRadio(m_view, IDC_NAME_CN, IDC_NAME_TEMPLATE, name);
  UiTrace(u"name(%i, %i. >%i)", IDC_NAME_CN, IDC_NAME_TEMPLATE, name);

  m_view.Enable(IDC_TEMPLATE, name == IDC_NAME_TEMPLATE);
  m_view.Enable(IDC_PORT, m_nPort != static_cast<int>(kDefaultPort));
}

// ---- handlers -----------------------------------------------------------------------------

void CConfigDlg::OnCommand(int id) {
  switch (id) {
    case IDC_NONSTDPORT:
      OnNonstdport();
      break;
    case IDC_NAME_CN:
    case IDC_NAME_NICK:
    case IDC_NAME_NUMBER:
    case IDC_NAME_TEMPLATE:
      OnTapiNameTemplate();
      break;
    case IDC_VERIFY:
      OnBnClickedVerify();
      break;
    case IDOK:
      OnBnClickedOk();
      break;
    case IDCANCEL:
      OnBnClickedCancel();
      break;
    default:
      break;  // the control radio buttons keep their state in the view
  }
}

void CConfigDlg::OnNonstdport() {
  UiTrace(u"OnNonstdport()");
  UpdateData(true);
  // Asks the view rather than m_fNonStdPort, because UpdateData returns before it reaches that
  // member when a field is rejected.
  m_view.Enable(IDC_PORT, m_view.GetCheck(IDC_NONSTDPORT));
}

void CConfigDlg::OnTapiNameTemplate() {
  UiTrace(u"OnTapiNameTemplate()");
  // Has to run before the assignments below, since it loads m_strTemplate from the edit field and
  // would undo them. With the free-text button checked none of them applies, and the typed
  // template stays.
  UpdateData(true);
  if (m_view.GetCheck(IDC_NAME_CN)) m_strTemplate = kNameTemplate;
  if (m_view.GetCheck(IDC_NAME_NICK)) m_strTemplate = kNicknameTemplate;
  if (m_view.GetCheck(IDC_NAME_NUMBER)) m_strTemplate = kNumberTemplate;
  m_view.Enable(IDC_TEMPLATE, m_view.GetCheck(IDC_NAME_TEMPLATE));
  UpdateData(false);
}

void CConfigDlg::OnUserDropDown() {
  if (!m_fUsersListed) Message(IDS_VERIFY_FIRST, MB_OK | MB_ICONINFORMATION);
}

void CConfigDlg::OnBnClickedCancel() {
  UiTrace(u"on button clicked Cancel");
  // Ends without UpdateData, so what was typed since the last exchange never reaches the members.
  m_view.EndDialog(IDCANCEL);
}

// ---- busy state and progress --------------------------------------------------------------

void CConfigDlg::BeginBusy() {
  // Calls nest, and only the outermost pair touches the controls. When ResetStatus runs inside a
  // busy operation the count goes 1, 2, 1 and the buttons stay disabled. Each BeginBusy needs its
  // EndBusy.
  if (m_nBusy++ == 0) {
    m_view.SetWaitCursor(true);
    for (int id : {IDOK, IDCANCEL, IDC_VERIFY}) m_view.Enable(id, false);
  }
}

void CConfigDlg::EndBusy() {
  if (--m_nBusy == 0) {
    for (int id : {IDOK, IDCANCEL, IDC_VERIFY}) m_view.Enable(id, true);
    m_view.SetWaitCursor(false);
  }
}

void CConfigDlg::StepProgress() {
  // Shows the members first, so status flags set since the last step appear together with the
  // progress.
  UpdateData(false);
  m_view.StepProgress();
}

void CConfigDlg::ResetStatus() {
  BeginBusy();
  UpdateData(true);
  // Follows UpdateData(true), which reloads these flags from the check boxes; cleared earlier,
  // they would come back.
  std::fill(std::begin(m_status), std::end(m_status), false);
  m_view.SetProgressRange(0, kProgressSteps);
  m_view.SetProgressStep(1);
  m_view.SetProgressPos(0);
  UpdateData(false);
  EndBusy();
}

int CConfigDlg::Message(int id, UINT type, std::u16string_view a1, std::u16string_view a2, std::u16string_view a3) {
  return m_view.MessageBox(id, FormatUiString(id, a1, a2, a3), type);
}

// ---- data exchange ------------------------------------------------------------------------

bool CConfigDlg::ExchangeText(bool fSave, int id, std::u16string& value, size_t maxChars) {
  if (!fSave) {
    m_view.SetText(id, value);
    return true;
  }
  std::u16string text = m_view.GetText(id);
  // The limit is inclusive and counts UTF-16 units, so a character outside the basic plane takes
  // two. A rejected text leaves the member as it was.
  if (text.size() > maxChars) {
    m_view.MessageBox(0, platform::FormatW(u"Please enter no more than %u characters.", static_cast<UINT>(maxChars)),
                      MB_OK | MB_ICONWARNING);
    m_view.SetFocus(id);
    return false;
  }
  value = std::move(text);
  return true;
}

bool CConfigDlg::ExchangePort(bool fSave) {
  if (!fSave) {
    m_view.SetText(IDC_PORT, platform::FormatW(u"%d", m_nPort));
    return true;
  }
  const std::string text = platform::WideToAnsi(m_view.GetText(IDC_PORT));
  char* end = nullptr;
  const long value = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
  // The empty test must come first, because end is still null then. The whole text has to be a
  // number: "80x" stops at the x and is refused, as are 0 and 65536, and an overflowing number
  // comes back from strtol at a limit of long, outside the range.
  if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
    m_view.MessageBox(0, u"Please enter an integer between 1 and 65535.", MB_OK | MB_ICONWARNING);
    m_view.SetFocus(IDC_PORT);
    return false;
  }
  m_nPort = static_cast<int>(value);
  return true;
}

bool CConfigDlg::UpdateData(bool fSave) {
  // Stops at the first refused field, so the user gets one message at a time. Fields before it are
  // already stored and later ones are not: a bad port leaves account, password and host updated
  // but user, status flags and template unchanged. Showing, with fSave false, cannot fail.
  if (!ExchangeText(fSave, IDC_ACCOUNT, m_strAccount, kMaxText) ||
      !ExchangeText(fSave, IDC_PASSWORD, m_strPassword, kMaxText) ||
      !ExchangeText(fSave, IDC_HOST, m_strHost, kMaxText) || !ExchangePort(fSave) ||
      !ExchangeText(fSave, IDC_USER, m_strUser, kMaxText))
    return false;
  // Pairs by index, so kStatusIds and m_status must keep the same order and length.
  for (size_t i = 0; i < std::size(kStatusIds); ++i) {
    if (fSave)
      m_status[i] = m_view.GetCheck(kStatusIds[i]);
    else
      m_view.SetCheck(kStatusIds[i], m_status[i]);
  }
  if (!ExchangeText(fSave, IDC_TEMPLATE, m_strTemplate, kMaxTemplate)) return false;
  if (fSave)
    m_fNonStdPort = m_view.GetCheck(IDC_NONSTDPORT);
  else
    m_view.SetCheck(IDC_NONSTDPORT, m_fNonStdPort);
  return true;
}
