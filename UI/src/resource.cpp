/*
 * Maps message ids to the dialog's texts and fills in their placeholders. FormatUiString looks a
 * text up through LoadUiString and copies it, replacing %1 to %3 with its arguments in a single
 * pass.
 */
#include "resource.h"

#include <utility>

namespace uires {

namespace {

constexpr std::pair<int, const WCHAR*> kStrings[] = {
    {IDS_NO_HOST, u"You must either specify the IP Address or its fully qualified domain name!"},
    {IDS_BAD_HOST, u"Invalid Hostname!"},
    {IDS_SAVE_ANYWAY, u"Configuration data not validated - save anyway?"},
    {IDS_NOT_A_PBX, u"This is not an morvaselkin PBX!"},
    {IDS_BAD_USER, u"'%1' is not a valid PBX User, please select one from drop down list!"},
    {IDS_NO_USER, u"Please select a valid PBX User Account!"},
    {IDS_CONFIG_OK, u"The configuration is OK\n\nConnected to PBX '%1'\n%2"},
    {IDS_NO_ACCESS, u"Could not access PBX at '%1'"},
    {IDS_NO_TEMPLATE, u"You must specify a template for TAPI line names"},
    {IDS_FIXED_TEMPLATE,
     u"This template will give all TAPI lines identical names. Use '%' modifiers to generate varying names"},
    {IDS_VERIFY_FIRST, u"You need to \"Verify\" the configuration before you can select a user from the list"},
    {IDS_SECOND_INSTANCE,
     u"Cannot install more than 1 instance of this ZOR! First de-install it using control panel."},
    {IDS_CONFIG_OK_LOCATION, u"The configuration is OK\n\nConnected to PBX '%1', location '%2'\n%3"},
    {IDS_OUTDATED, u"The PBX firmware is outdated.  Please upgrade to WSDL Version %1 or greater."},
};

}  // namespace

LPCWSTR LoadUiString(int id) {
  for (const auto& [key, text] : kStrings)
    if (key == id) return text;
  // An unknown id gives an empty text, never null, so FormatUiString can build its view from it.
  return u"";
}

std::u16string FormatUiString(int id, std::u16string_view a1, std::u16string_view a2, std::u16string_view a3) {
  const std::u16string_view args[] = {a1, a2, a3};
  const std::u16string_view text = LoadUiString(id);
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a percent sign followed by 1, 2 or 3 is a placeholder; '2' - '1' = 1 picks a2. The bare
    // '%' in IDS_FIXED_TEMPLATE stays as written, and inserted text is not scanned again, so an
    // argument containing %1 appears unchanged.
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'3') {
      out += args[text[i + 1] - u'1'];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace uires
