// CConfigDlg: the checks of Verify and OK against the PBX, and the two buttons.
#include <exception>
#include <memory>

#include "config_dlg.h"
#include "platform/diag.h"
#include "platform/host_lookup.h"
#include "platform/text.h"
#include "resource.h"
#include "ui_trace.h"

using namespace uires;

namespace {

constexpr size_t kGatewayStatus = 0;  // 1014 in uires::kStatusIds
constexpr size_t kUserStatus = 3;     // 1018
constexpr const WCHAR* kApplication = u"ZOR Config Test";
constexpr int kPageSize = 50;

// The PBX texts of the process's last session check; Verify shows them.
struct PbxInfo {
  std::u16string gatekeeperId;
  std::u16string location;
  std::u16string firmwareVersion;
};
// Shared by the whole process, written by validateUser alone, and kept until its next opened
// session replaces it.
PbxInfo g_pbxInfo;

// Receives the user list: each user's cn goes to the combo box and becomes the name the next
// page continues at.
class ListUser : public PBXUser {
 public:
  explicit ListUser(IConfigView& view) : m_view(view) {}
  void UserInfo(const PBXUserInfo& info) override {
    UiTrace(u"cn=%s", info.cn);
    m_view.AddListItem(IDC_USER, info.cn);
    m_continuation = info.cn;
  }
  void CallInfo(const PBXCallInfo&) override {}

  std::u16string m_continuation;

 private:
  IConfigView& m_view;
};

}  // namespace

std::u16string CConfigDlg::LastGatekeeperID() { return g_pbxInfo.gatekeeperId; }
std::u16string CConfigDlg::LastLocation() { return g_pbxInfo.location; }
std::u16string CConfigDlg::LastFirmwareVersion() { return g_pbxInfo.firmwareVersion; }

// The && chain stops at the first failing check, so the later ones do not run and show no
// messages. ResetStatus has to come first because the checks set status entries but do not clear
// them.
bool CConfigDlg::VerifyConfiguration() {
  UiTrace(u"verify configuration...");
  BeginBusy();
  ResetStatus();
  const bool fOk = validateIP() && validatePBX() && validateUser() && ValidateTemplate();
  m_view.SetProgressPos(0);
  EndBusy();
  return fOk;
}

// An empty name shows IDS_NO_HOST; one that does not resolve shows IDS_BAD_HOST and then
// IDS_NO_HOST. Each path steps the progress bar twice.
bool CConfigDlg::validateIP() {
  UiTrace(u"validateIP");
  platform::hostent* pHost = nullptr;
  if (m_strHost.empty()) {
    UiTrace(u"FQDN is empty");
  } else {
    UiTrace(u"resolving hostname %s", m_strHost);
    pHost = platform::gethostbyname(platform::WideToAnsi(m_strHost).c_str());
    if (pHost == nullptr) {
      Message(IDS_BAD_HOST, MB_OK);
    } else {
      UiTrace(u"FQDN is OK");
      m_status[kGatewayStatus] = true;
      UpdateData(false);
    }
  }
  StepProgress();
  if (pHost == nullptr || pHost->h_addr_list[0] == nullptr) {
    Message(IDS_NO_HOST, MB_OK);
    m_dwHostAddress = 0;
    StepProgress();
    return false;
  }
  const auto* bytes = reinterpret_cast<const BYTE*>(pHost->h_addr_list[0]);
  m_dwHostAddress = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  UiTrace(u"ip(%S) is %lx", pHost->h_name, m_dwHostAddress);
  StepProgress();
  return true;
}

bool CConfigDlg::validatePBX() {
  UiTrace(u"validatePBX");
  // Listing the users is the test. An empty list passes, since PopulateUsers returns false only
  // when no session can be set up.
  m_fUsersListed = PopulateUsers();
  if (!m_fUsersListed) Message(IDS_NOT_A_PBX, MB_OK);
  StepProgress();
  return m_fUsersListed;
}

// The caller owns the result, and both callers put it in a unique_ptr. Null stands for a failed
// creation as well as a failed Setup; in the second case the object is deleted here.
PBX* CConfigDlg::NewPBX() {
  PBX* pPBX = PBX::createPBX(nullptr, 0);
  if (pPBX == nullptr) return nullptr;
  if (!pPBX->Setup(m_strAccount, m_strPassword, m_strHost, static_cast<UINT>(m_nPort), kApplication)) {
    delete pPBX;
    return nullptr;
  }
  return pPBX;
}

bool CConfigDlg::PopulateUsers() {
  ListUser sink(m_view);
  UiTrace(u"populate: acc=%s pw=%s ip=%s port=%d", m_strAccount, u"<passwordhidden>", m_strHost, m_nPort);
  std::unique_ptr<PBX> pPBX(NewPBX());
  if (pPBX == nullptr) return false;
  StepProgress();
  // Cleared only once a session object exists, so a failed attempt leaves the earlier names in the
  // box.
  m_view.ResetList(IDC_USER);
  // A probe of one record tells where the list starts; an empty answer starts the pages at "a".
  if (pPBX->FindUser(sink, sink.m_continuation.c_str(), nullptr, nullptr, 1, false) == 0)
    sink.m_continuation.assign(1, u'a');
  bool fNext = false;
  // Each page starts at the last cn the sink received; fNext is false for the first page and true
  // after it. The loop ends when a page brings no record.
  while (pPBX->FindUser(sink, sink.m_continuation.c_str(), nullptr, nullptr, kPageSize, fNext) > 0) {
    UiTrace(u"FindUser next loop, next=%d cn=%s", fNext ? 1 : 0, sink.m_continuation);
    fNext = true;
  }
  pPBX.reset();
  StepProgress();
  return true;
}

// Success needs both an opened session and a WSDL version of at least kMinWsdlVersion. With an
// older version the user status is still set and the PBX texts are still stored, yet the result is
// false.
bool CConfigDlg::validateUser() {
  UiTrace(u"validateUser");
  UiTrace(u"selected user is (%s)", m_strUser);
  if (m_strUser.empty()) {
    Message(IDS_NO_USER, MB_OK);
    return false;
  }
  bool fOk = false;
  try {
    UiTrace(u"pbx host is '%s'", m_strHost);
    std::unique_ptr<PBX> pPBX(NewPBX());
    if (pPBX != nullptr && pPBX->Initialize(m_strUser.c_str())) {
      UiTrace(u"session opened succesfully");
      m_status[kUserStatus] = true;
      const int version = pPBX->Version();
      UiTrace(u"found wsdl version %d", version);
      if (version < kMinWsdlVersion) {
        UiTrace(u"ERROR: PBX WSDL Version outdated: is %d, must be at least %d", version, kMinWsdlVersion);
        Message(IDS_OUTDATED, MB_OK, platform::FormatW(u"%d", kMinWsdlVersion));
      } else {
        fOk = true;
      }
      g_pbxInfo = {pPBX->GatekeeperID(), pPBX->Location(), pPBX->FirmwareVersion()};
      pPBX->End();
      StepProgress();
    } else if (pPBX != nullptr && pPBX->Version() == 0) {
      // Nothing answers at all: saying the user is wrong would send the user looking in the
      // wrong place.
      UiTrace(u"PBX at '%s' does not answer", m_strHost);
      Message(IDS_NO_ACCESS, MB_OK, m_strHost);
    } else {
      Message(IDS_BAD_USER, MB_OK, m_strUser);
    }
  } catch (const std::exception&) {
    UiTrace(u"exception during pbx access");
    Message(IDS_NO_ACCESS, MB_OK, m_strHost);
    // fOk may already be true if the throw comes from reading the PBX texts or from End.
    fOk = false;
  }
  return fOk;
}

bool CConfigDlg::ValidateTemplate() {
  if (m_strTemplate.empty()) {
    Message(IDS_NO_TEMPLATE, MB_OK);
    return false;
  }
  if (m_strTemplate.find(u'%') == std::u16string::npos) {
    Message(IDS_FIXED_TEMPLATE, MB_OK);
    return false;
  }
  return true;
}

// ---- Verify and OK ------------------------------------------------------------------------

void CConfigDlg::OnBnClickedVerify() {
  if (VerifyConfiguration()) {
    // Without a location the shorter text is used, and the firmware version becomes its %2 instead
    // of %3.
    if (g_pbxInfo.location.empty())
      Message(IDS_CONFIG_OK, MB_OK, g_pbxInfo.gatekeeperId, g_pbxInfo.firmwareVersion);
    else
      Message(IDS_CONFIG_OK_LOCATION, MB_OK, g_pbxInfo.gatekeeperId, g_pbxInfo.location, g_pbxInfo.firmwareVersion);
  }
  m_view.SetProgressPos(0);
}

void CConfigDlg::OnBnClickedOk() {
  UiTrace(u"on button clicked OK");
  if (!VerifyConfiguration()) {
    // The third button, Cancel, is the default. Yes goes on to store the unchecked values, No
    // closes without storing, and any other answer leaves the dialog open.
    switch (Message(IDS_SAVE_ANYWAY, kMbYesNoCancel | MB_ICONQUESTION | kMbDefButton3)) {
      case IDYES:
        UiTrace(u"saving OK despite of failed validation");
        break;
      case IDNO:
        UiTrace(u"discarding due to failed validation");
        m_view.EndDialog(IDCANCEL);
        return;
      default:
        UiTrace(u"disallow OK due to failed validation");
        return;
    }
  }
  if (m_pDevice != nullptr) StoreIntoDevice();
  // The framework's close takes the controls once more: a field that fails keeps it open.
  if (UpdateData(true)) m_view.EndDialog(IDOK);
}

// Relies on the control ids being consecutive from IDC_CONTROL_SELECTED to IDC_MONITOR_ALL. The
// first ticked one wins; 0 means none is ticked.
int CConfigDlg::CheckedControlMode() const {
  for (int id = IDC_CONTROL_SELECTED; id <= IDC_MONITOR_ALL; ++id)
    if (m_view.GetCheck(id)) return id;
  return 0;
}

void CConfigDlg::StoreIntoDevice() {
  // Starts from a copy of the device's settings, so that fields not assigned below keep their
  // values.
  DeviceConfig config = m_pDevice->Config();
  config.account = m_strAccount;
  config.password = m_strPassword;
  config.host = m_strHost;
  config.port = static_cast<DWORD>(m_nPort);
  config.user = m_strUser;
  config.lineTemplate = m_strTemplate;
  int mode = CheckedControlMode();
  // With no button ticked the mode is 0, which falls outside the range and is stored as
  // IDC_CONTROL_SELECTED.
  if (mode < IDC_CONTROL_SELECTED || mode > IDC_MONITOR_ALL) {
    UiTrace(u"invalid 'control' %i", mode);
    mode = IDC_CONTROL_SELECTED;
  }
  config.controlMode = mode;
  m_pDevice->SetConfig(std::move(config));
}
