// The configuration dialog's logic without a PBX: how it opens on a device, the data exchange's
// limits, the line-name template, the 110 question's answers, the drop-down and the stop action.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "platform/diag.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "resource.h"

namespace {

using namespace uires;
using ui_testing::AnyTraceContains;

// Drives the configuration dialog through a scripted view in place of a window and checks the
// controls, message boxes, trace and device afterwards. Dialog tests either hand Run a script of
// steps separated by semicolons, or build CConfigDlg themselves and call its exchange, validation
// or credential methods directly. Run replaces view_ each time, so later checks see the latest
// dialog's controls and messages. Tests that need stored settings pass this helper's result to
// ValidDevice first.
DeviceConfig Config(std::u16string lineTemplate, DWORD port = 80, LONG mode = 1029) {
  return {u"pbx.example", port, u"acc", u"pw", u"anna", std::move(lineTemplate), mode};
}

class ConfigDlgTest : public ui_testing::DialogTest {};

TEST_F(ConfigDlgTest, AFreshDialogOffersTheDefaultsAndNoPassword) {
  // Step click 2 presses IDCANCEL, so what the view holds afterwards is what opening put there.
  // The expect for 1007 has nothing after the id and so asks for an empty password field.
  EXPECT_EQ(Run("expect 1008 admin; expect 1007 ; expect 1012 80; expect-check 1024 1; click 2"), IDCANCEL);
  EXPECT_FALSE(view_->Failed());
  EXPECT_EQ(view_->GetText(IDC_TEMPLATE), kNameTemplate);
  EXPECT_FALSE(view_->IsEnabled(IDC_PORT));
  EXPECT_FALSE(view_->IsEnabled(IDC_TEMPLATE));
  EXPECT_TRUE(view_->GetCheck(IDC_CONTROL_SELECTED));
  EXPECT_TRUE(AnyTraceContains(u"version(morvaselkin PBX TAPI Service Provider dvl [09-5993]"));
  EXPECT_TRUE(AnyTraceContains(u"on button clicked Cancel"));
}

struct OpeningCase {
  const char16_t* lineTemplate;
  DWORD port;
  LONG mode;
  int nameButton;
  int controlButton;
};

TEST_F(ConfigDlgTest, ADevicesSettingsChooseTheButtonsItOpensWith) {
  // Modes 1028, 1029 and 1030 each have a button; 7 has none and falls back to that of 1028. A
  // template that matches no built-in text, the empty one included, selects the free-text button,
  // and that alone unlocks the template field.
  const OpeningCase cases[] = {
      {kNumberTemplate, 80, 1030, IDC_NAME_NUMBER, IDC_MONITOR_ALL},
      {kNicknameTemplate, 8080, 1029, IDC_NAME_NICK, IDC_CONTROL_ALL},
      {u"%c at home", 80, 7, IDC_NAME_TEMPLATE, IDC_CONTROL_SELECTED},
      {u"", 80, 1028, IDC_NAME_TEMPLATE, IDC_CONTROL_SELECTED},
  };
  for (const OpeningCase& c : cases) {
    CUIDevice* pDevice = ValidDevice(Config(c.lineTemplate, c.port, c.mode));
    Run("click 2", pDevice);
    EXPECT_TRUE(view_->GetCheck(c.nameButton)) << c.nameButton;
    EXPECT_TRUE(view_->GetCheck(c.controlButton)) << c.controlButton;
    EXPECT_EQ(view_->IsEnabled(IDC_TEMPLATE), c.nameButton == IDC_NAME_TEMPLATE);
    EXPECT_EQ(view_->IsEnabled(IDC_PORT), c.port != 80);
    EXPECT_EQ(view_->GetCheck(IDC_NONSTDPORT), c.port != 80);
    sp_.RemoveAllDevices();
  }
}

TEST_F(ConfigDlgTest, ADeviceWithoutValidDataOpensWithTheNameTemplateToEdit) {
  auto* pDevice = static_cast<CUIDevice*>(sp_.AddDevice(3));
  Run("click 2", pDevice);
  EXPECT_TRUE(view_->GetCheck(IDC_NAME_TEMPLATE));
  EXPECT_EQ(view_->GetText(IDC_TEMPLATE), kNameTemplate);
  EXPECT_TRUE(view_->IsEnabled(IDC_TEMPLATE));
}

TEST_F(ConfigDlgTest, UncheckingTheNonStandardPortDisablesTheFieldButKeepsItsValue) {
  CUIDevice* pDevice = ValidDevice(Config(kNameTemplate, 8080));
  Run("click 1023; expect 1012 8080; click 2", pDevice);
  EXPECT_FALSE(view_->Failed());
  EXPECT_FALSE(view_->IsEnabled(IDC_PORT));
}

TEST_F(ConfigDlgTest, TheNameButtonsSetTheTemplate) {
  Run("click 1026; click 1027; set 1006 %e only; click 1025; click 2");
  EXPECT_EQ(view_->GetText(IDC_TEMPLATE), kNicknameTemplate);
  EXPECT_FALSE(view_->IsEnabled(IDC_TEMPLATE));
}

struct PortCase {
  const char* text;
  bool accepted;
};

TEST_F(ConfigDlgTest, ThePortIsAnIntegerFrom1To65535) {
  // 65535 and 1 are the ends of the range, 65536 and 0 the first values outside. The letter in 8o
  // shows that a leading digit is not enough, and an empty field is refused, not read as 0.
  const PortCase cases[] = {{"65535", true}, {"1", true}, {"0", false}, {"65536", false}, {"8o", false}, {"", false}};
  for (const PortCase& c : cases) {
    view_ = std::make_unique<ScriptedView>(std::string("set 1012 ") + c.text);
    CConfigDlg dialog(nullptr, *view_);
    dialog.OnInitDialog();
    // OnInitDialog has already filled the field, by default with 80, so the tested text must go in
    // after it.
    view_->SetText(IDC_PORT, platform::Utf8ToWide(c.text));
    EXPECT_EQ(dialog.UpdateData(true), c.accepted) << c.text;
    EXPECT_EQ(view_->Messages().size(), c.accepted ? 0u : 1u) << c.text;
  }
}

TEST_F(ConfigDlgTest, TextsLongerThanTheirFieldsAreRefused) {
  view_ = std::make_unique<ScriptedView>("");
  CConfigDlg dialog(nullptr, *view_);
  dialog.OnInitDialog();
  view_->SetText(IDC_ACCOUNT, std::u16string(33, u'a'));
  EXPECT_FALSE(dialog.UpdateData(true));
  view_->SetText(IDC_ACCOUNT, std::u16string(32, u'a'));
  // 64 characters still fit. A text of nothing but percent signs passes because the exchange looks
  // at length, while the content is left to ValidateTemplate.
  view_->SetText(IDC_TEMPLATE, std::u16string(64, u'%'));
  EXPECT_TRUE(dialog.UpdateData(true));
}

struct TemplateCase {
  const char16_t* text;
  int message;  // 0: accepted
};

TEST_F(ConfigDlgTest, TheTemplateNeedsAPercentModifier) {
  const TemplateCase cases[] = {{u"", IDS_NO_TEMPLATE}, {u"abc", IDS_FIXED_TEMPLATE}, {u"%c", 0}};
  for (const TemplateCase& c : cases) {
    view_ = std::make_unique<ScriptedView>("");
    CConfigDlg dialog(nullptr, *view_);
    dialog.OnInitDialog();
    view_->SetText(IDC_TEMPLATE, c.text);
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.ValidateTemplate(), c.message == 0);
    EXPECT_EQ(MessageIds(), c.message == 0 ? std::vector<int>{} : std::vector<int>{c.message});
  }
}

struct AnswerCase {
  const char* answer;
  int result;         // of the dialog
  bool stored;        // the device took the dialog's values
  const char16_t* trace;
};

TEST_F(ConfigDlgTest, AFailedVerificationAsksWhetherToSave) {
  const AnswerCase cases[] = {
      {"YES", IDOK, true, u"saving OK despite of failed validation"},
      {"NO", IDCANCEL, false, u"discarding due to failed validation"},
      {"CANCEL", IDCANCEL, false, u"disallow OK due to failed validation"},
  };
  for (const AnswerCase& c : cases) {
    platform::ClearDebugOutput();
    CUIDevice* pDevice = ValidDevice(Config(kNameTemplate));
    // An empty host fails the first check at once; a Cancel keeps the dialog open for the
    // script's own Cancel.
    const std::string script = std::string("set 1009 ; click 1030; click 1; expect-msg 106 OK; expect-msg 110 ") +
                               c.answer + (c.result == IDOK || std::string(c.answer) == "NO" ? "" : "; click 2");
    // NO and CANCEL both end in IDCANCEL here, NO by closing the dialog itself and CANCEL through
    // the added click 2, so the trace is what tells the two apart.
    EXPECT_EQ(Run(script, pDevice), c.result) << c.answer;
    EXPECT_FALSE(view_->Failed()) << c.answer;
    // The third of the three buttons is Cancel, so pressing Enter at once neither saves nor
    // discards.
    EXPECT_EQ(view_->Messages().back().type, kMbYesNoCancel | MB_ICONQUESTION | kMbDefButton3);
    // The device starts with a host and mode 1029, while the script empties the host and picks
    // 1030. An empty host and 1030 therefore prove that the dialog's values arrived; otherwise
    // both old values must still stand.
    EXPECT_EQ(pDevice->Config().host.empty(), c.stored) << c.answer;
    EXPECT_EQ(pDevice->Config().controlMode, c.stored ? 1030 : 1029) << c.answer;
    EXPECT_TRUE(AnyTraceContains(c.trace)) << c.answer;
    sp_.RemoveAllDevices();
  }
}

TEST_F(ConfigDlgTest, TheUserListAsksForAVerifyFirst) {
  Run("drop 1019; expect-msg 124 OK; click 2");
  EXPECT_FALSE(view_->Failed());
  EXPECT_EQ(view_->Messages()[0].type, MB_OK | MB_ICONINFORMATION);
}

TEST_F(ConfigDlgTest, TheStopActionFindsNoRunningService) {
  Run("rclick; expect-msg 0 OK; click 2");
  EXPECT_FALSE(view_->Failed());
  ASSERT_EQ(view_->Messages().size(), 1u);
  // Id 0 is shared by boxes with different texts, this one and the question in the next test, so
  // the id alone proves little and the text is compared too.
  EXPECT_EQ(view_->Messages()[0].text, u"no ZOR seems to be running currently");
  EXPECT_TRUE(AnyTraceContains(u"looking for ZOR....."));
}

TEST_F(ConfigDlgTest, TheStopActionSetsTheEventOnlyWhenTheUserAgrees) {
  // The test plays the running service by owning the named event the dialog looks for. It is
  // manual-reset and starts unset, so once set it stays set for the check below; the handle must
  // stay open because a named event vanishes with its last handle.
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, u"Global\\morvaselkin-zor");
  ASSERT_NE(hEvent, nullptr);
  Run("rclick; expect-msg 0 NO; rclick; expect-msg 0 YES; click 2");
  EXPECT_FALSE(view_->Failed());
  EXPECT_EQ(view_->Messages()[0].text, u"sure to continue - going to kill TAPISRV?");
  EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(AnyTraceContains(u"SetEvent(gotEvent): "));
  CloseHandle(hEvent);
}

TEST_F(ConfigDlgTest, AScriptThatDoesNotCloseTheDialogCancelsIt) {
  EXPECT_EQ(Run("set 1009 x"), IDCANCEL);
  EXPECT_TRUE(view_->Failed());
  EXPECT_EQ(Run("click 1; expect-msg 107 OK"), IDCANCEL) << "an unexpected message";
  EXPECT_TRUE(view_->Failed());
}

TEST(FormatLastError, TrimsTheSystemTextOrNamesTheClass) {
  // A marker value: none of the calls below may change the thread's last error, which the final
  // check confirms.
  SetLastError(1234);
  EXPECT_EQ(FormatLastError(2), u"The system cannot find the file specified");
  // 12029 falls in the range that starts at 12000, so it is shown as 29 within its class; 99999
  // belongs to no class and keeps its full number.
  EXPECT_EQ(FormatLastError(12029), u"error 29, class 'Internet' (see <wininet.h>)");
  EXPECT_EQ(FormatLastError(99999), u"error 99999, class 'unknown' (see <unknown>)");
  EXPECT_EQ(GetLastError(), 1234u);
}

struct CredentialCase {
  bool buffer;
  DWORD length;       // in
  HRESULT result;
  DWORD lengthAfter;  // out
};

TEST_F(ConfigDlgTest, TheCredentialsAreCopiedOnlyIntoABufferThatHoldsThem) {
  view_ = std::make_unique<ScriptedView>("");
  CConfigDlg dialog(ValidDevice(Config(kNameTemplate)), *view_);  // account "acc", password "pw"
  // The account has 3 characters and needs 4 with the terminator. Length 4 succeeds and comes back
  // as 3, without the terminator; length 3, or no buffer at all, fails and reports the 4 that are
  // needed.
  const CredentialCase cases[] = {{true, 4, S_OK, 3}, {true, 3, E_FAIL, 4}, {false, 10, E_FAIL, 4}};
  for (const CredentialCase& c : cases) {
    WCHAR buffer[8] = {u'x'};
    DWORD length = c.length;
    EXPECT_EQ(dialog.GetUsername(c.buffer ? buffer : nullptr, &length), c.result) << c.length;
    EXPECT_EQ(length, c.lengthAfter) << c.length;
    if (c.result == S_OK) {
      EXPECT_EQ(std::u16string(buffer), u"acc");
    }
  }
  WCHAR buffer[8];
  DWORD length = 8;
  EXPECT_EQ(dialog.GetPassword(buffer, &length), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"pw");
  EXPECT_EQ(dialog.GetPassword(buffer, nullptr), E_INVALIDARG);
  EXPECT_EQ(dialog.GetDomain(buffer, &length), E_FAIL);
}

}  // namespace
