// Request framing shared by the transport and the login requests.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <string>

// The request line for a path, with an absolute URL when a proxy text is set (ends in CR LF).
std::string imps_request_line(const imps_agent* agent, const std::string& path);
// "/imps.xml?sid=...&sequence=...&fid=..." with the next sequence number.
std::string imps_batch_path(imps_agent* agent);
// "<label>: host:port" of the server (ends in CR LF).
std::string imps_host_line(const imps_agent* agent, const char* label);
// The proxy text as extra header lines (ends in CR LF), nothing when none is set.
void imps_append_proxy_text(std::string& out, const imps_agent* agent);
