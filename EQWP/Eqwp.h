#pragma once
// EQWP: hands an "equilloptl" link to the running client, which opens a conversation with the contact the link
// names (or the user's own view when the link names the signed-in user).

#include <windef.h>

#include <functional>
#include <string>

namespace eqwp {

// Exit codes.
enum ExitCode : int {
  kConversationRequested = 0,
  kNotHandled = 1,  // bad command line or link, client unreachable or never ready, or the user's own view shown
  kClientCallFailed = 2,
  kAlreadyRunning = 4,
};

struct ParsedLink {
  bool parsed = false;
  std::wstring link;
  std::wstring type;
  std::wstring fid;
};

enum class LinkError { None, NoScheme, Malformed };

// The link is the scheme "equilloptl" followed by '/'-separated fields; the fields "type=<value>" and
// "fid=<digits>" must both be present (the first of each counts). Anything else in the fid, or an empty one, is
// refused.
LinkError ParseLink(const std::wstring& link, ParsedLink* out);

// The signed-in user's id from the client's user information: the text between the first double quote at or
// after "QuilloID" and the next double quote; empty when either is missing.
std::wstring ExtractUserId(const std::wstring& userInfo);

struct Options {
  // How the program waits between two readiness polls (2000 ms).
  std::function<void(DWORD milliseconds)> sleep;
  DWORD pollInterval = 2000;
  // Polls before the client counts as unreachable: two minutes.
  int maxReadyPolls = 60;
};

// The whole program: argv[0] is the program, argv[1] the link.
int Run(int argc, const wchar_t* const* argv, const Options& options = {});

}  // namespace eqwp
