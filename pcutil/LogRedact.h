// Masks credentials in text that is about to be logged: URLs, header lines and XML or form bodies of the
// service's answers (sign-on and navigation answers carry session credentials and digests).
#pragma once

#include <string>

namespace pcutil {

// Returns the text with every secret value replaced by "***":
// - every attribute value of an XML element whose name looks secret (password, pwd, credential, ssic, token,
//   secret, digest, kernel, authorization; case ignored), for example <credentials kernel="...">, and everything
//   inside it: its text, CDATA sections, comments and the attribute values of nested elements, up to its own
//   end tag (a stray end tag of another name does not end it);
// - the value of an attribute whose name looks secret, is "key", "sign" or the credential attribute "c";
// - the value of a name=value pair (query parameter, cookie, form field, path segment "/c=...", authorisation
//   parameter) whose name looks secret (also percent-encoded), is "key", "sign" or the credential parameter
//   "c"; a quoted value up to its closing quote; for the names other than "c" also "name = value" with blanks,
//   the JSON member "name": value or name: value (a string, a number or a whole object or array, also on the
//   next line) and the rest of a line "name: value" (an Authorization or Proxy-Authorization header, say).
// Everything else is kept as it stands. Linear in the length of the text.
std::wstring RedactCredentials(const std::wstring& text);

}  // namespace pcutil
