// CConfigDlg: the configuration dialog's logic for one provider device. It edits the PBX host
// and port, the HTTP account and password, the PBX user, the line-name template and the control
// mode; Verify checks them against the PBX (host lookup, user list, a session for the user, the
// interface version, the template). It runs on the caller's thread through an IConfigView and
// writes the device only when OK closes it.
#pragma once

#include <string>

#include "config_view.h"
#include "pbx.h"
#include "platform/types.h"
#include "ui_settings.h"

// The HTTP client's credential interface, in its slot order. Nothing in the system asks the
// dialog for it (the PBX access library keeps its own credentials); the dialog answers it with
// what is typed in.
class IAuthInfo {
 public:
  virtual HRESULT GetPassword(LPWSTR szPassword, DWORD* pdwLength) = 0;
  virtual HRESULT GetUsername(LPWSTR szUser, DWORD* pdwLength) = 0;
  virtual HRESULT GetDomain(LPWSTR szDomain, DWORD* pdwLength) = 0;

 protected:
  ~IAuthInfo() = default;
};

class CConfigDlg : public IAuthInfo {
 public:
  static constexpr int kMinWsdlVersion = 501;
  static constexpr size_t kMaxText = 32;
  static constexpr size_t kMaxTemplate = 64;
  static constexpr int kProgressSteps = 8;

  // The device may be null (its settings then start from the defaults and OK stores nothing).
  CConfigDlg(CUIDevice* pDevice, IConfigView& view, HWND hwndOwner = nullptr);
  ~CConfigDlg();
  CConfigDlg(const CConfigDlg&) = delete;
  CConfigDlg& operator=(const CConfigDlg&) = delete;

  // Shows the dialog through the view; IDOK or IDCANCEL.
  int DoModal();

  // ---- what the view reports ----
  void OnInitDialog();
  void OnCommand(int id);
  void OnUserDropDown();
  void OnRButtonUp();

  // ---- checks (public for the tests of single steps) ----
  bool VerifyConfiguration();
  bool validateIP();
  bool validatePBX();
  bool PopulateUsers();
  bool validateUser();
  bool ValidateTemplate();

  // ---- IAuthInfo: the text with its NUL when *pdwLength holds it (the length without the NUL
  // back); otherwise the length needed with the NUL back, and a failure ----
  HRESULT GetPassword(LPWSTR szPassword, DWORD* pdwLength) override;
  HRESULT GetUsername(LPWSTR szUser, DWORD* pdwLength) override;
  HRESULT GetDomain(LPWSTR szDomain, DWORD* pdwLength) override;  // E_FAIL

  // Controls to members (save) or members to controls; false when a field fails validation
  // (its message shown, the focus on it, the fields before it taken).
  bool UpdateData(bool fSave);

  // The members, for tests.
  const std::u16string& Host() const { return m_strHost; }
  const std::u16string& User() const { return m_strUser; }
  int Port() const { return m_nPort; }
  bool UsersListed() const { return m_fUsersListed; }
  DWORD HostAddress() const { return m_dwHostAddress; }

  // The PBX texts of the process's last session check (gatekeeper id, location, firmware).
  static std::u16string LastGatekeeperID();
  static std::u16string LastLocation();
  static std::u16string LastFirmwareVersion();

 private:
  void InitRadioButtons();
  void OnNonstdport();
  void OnTapiNameTemplate();
  void OnBnClickedVerify();
  void OnBnClickedOk();
  void OnBnClickedCancel();

  void BeginBusy();
  void EndBusy();
  void StepProgress();
  void ResetStatus();
  int Message(int id, UINT type, std::u16string_view a1 = {}, std::u16string_view a2 = {},
              std::u16string_view a3 = {});
  // The PBX object of one check, set up with the dialog's account; null when Setup refuses.
  PBX* NewPBX();
  void StoreIntoDevice();
  int CheckedControlMode() const;

  // Data exchange of one field.
  bool ExchangeText(bool fSave, int id, std::u16string& value, size_t maxChars);
  bool ExchangePort(bool fSave);

  CUIDevice* m_pDevice;
  IConfigView& m_view;
  std::u16string m_strAccount;
  std::u16string m_strPassword;
  std::u16string m_strHost;
  int m_nPort = 80;
  std::u16string m_strUser;
  std::u16string m_strTemplate;
  bool m_fNonStdPort = false;
  bool m_status[6] = {};  // in the order of uires::kStatusIds
  DWORD m_dwHostAddress = 0;
  bool m_fUsersListed = false;
  int m_nBusy = 0;
  bool m_fSocketStarted = false;
};

// The system's text for an error code, for traces ("error %lu, class '%s' (see <%s>)" when the
// platform has none). The thread's last error is kept.
std::u16string FormatLastError(DWORD dwError);
