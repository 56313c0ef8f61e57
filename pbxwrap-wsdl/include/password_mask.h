// Hides passwords in texts that are about to be traced (Admin commands, their answers and
// SOAP body dumps): the value of an option "/…pwd value", of an attribute "…pwd=\"value\"" and
// the content of an element "<…password>value<" becomes "<passwordhidden>". The same forms are
// found inside XML-escaped text ("&quot;", "&lt;"), as a SOAP body carries an Admin command.
// A name counts as a password when it ends in "pwd", "passwd", "password" or is "pw"
// (case-insensitive).
#pragma once

#include <string>
#include <string_view>

namespace pbxsoap {

inline constexpr char kPasswordHidden[] = "<passwordhidden>";

std::string HidePasswords(std::string_view text);
std::u16string HidePasswords(std::u16string_view text);
// The same into `out` (replaced), whose storage a caller that hides often keeps.
void HidePasswords(std::string_view text, std::string& out);

}  // namespace pbxsoap
