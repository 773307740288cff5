// Masks credentials in text that is about to be logged: URLs, header lines and XML or form bodies of the
// service's answers (sign-on and navigation answers carry session credentials and digests).
#pragma once

#include <string>

namespace pcutil {

// Returns the text with every secret value replaced by "***":
// - every attribute value of an XML element whose name looks secret (password, pwd, credential, ssic, token,
//   secret, digest, kernel; case ignored), for example <credentials kernel="...">, and all text inside it: its
//   own, that of nested elements, CDATA sections and comments;
// - the value of an attribute whose name looks secret or is the credential attribute "c", in any element;
// - the value of a name=value pair (query parameter, cookie, form field, path segment "/c=...", authorisation
//   parameter) whose name looks secret or is the credential parameter "c"; a quoted value up to its closing quote;
//   for names that look secret also "name = value" with blanks and the JSON member "name": value.
// Everything else is kept as it stands. Linear in the length of the text.
std::wstring RedactCredentials(const std::wstring& text);

}  // namespace pcutil
