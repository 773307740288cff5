// The local service's readers of outside text that have no network in them, so tests and fuzz targets reach
// them directly: the HTTP/1.1 request head, form bodies and query strings. Every reader is bounded and answers
// malformed input with a problem text, never with an exception or a crash.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo::sim {

inline constexpr std::size_t kMaxHttpHead = 16 * 1024;
inline constexpr std::size_t kMaxHttpBody = 1024 * 1024;
// Portrait uploads may be larger, so that clients meet portraits beyond their own download limit.
inline constexpr std::size_t kMaxPortraitBody = 8 * 1024 * 1024;
inline constexpr std::string_view kPortraitUploadPath = "/hds/setportrait.aspx";
// The personal-group category service.
inline constexpr std::string_view kPGroupCategoryPath = "/pg/category.aspx";
// A personal group's portrait, read and given.
inline constexpr std::string_view kPGroupPortraitPath = "/pg/getportrait.aspx";
inline constexpr std::string_view kPGroupPortraitUploadPath = "/pg/setportrait.aspx";
// The report applications.
inline constexpr std::string_view kContactReportPath = "/inform/reportcontact.aspx";
inline constexpr std::string_view kUrlReportPath = "/complain/SendUrlComplainInfo.aspx";
inline constexpr std::size_t kMaxHttpHeaders = 100;
inline constexpr std::size_t kMaxFormFields = 64;

struct THttpHead {
    std::string method;
    std::string path;   // the target before '?'
    std::string query;  // the text after '?'
    int minorVersion = 1;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;

    // The first header of that name (case-insensitive), or null.
    const std::string* Header(std::string_view name) const;
};

enum class EHeadResult { NeedMore, Ok, Bad, TooLarge };

// Reads the head at the start of buffer. Ok: head filled, headLength = bytes up to and including the empty
// line. Bad or TooLarge: problem says why (the answer is 400, or 431 for TooLarge; a body beyond kMaxHttpBody is
// Bad with problem "body too large" and the answer is 413).
EHeadResult ReadHttpHead(std::string_view buffer, THttpHead& head, std::size_t& headLength, std::string& problem);

// An application/x-www-form-urlencoded body or a query string: '&'-separated name=value pairs, '+' and %XX
// decoded. Empty on a bad escape, a field given twice, more than kMaxFormFields fields or a NUL byte.
std::optional<std::map<std::string, std::string>> DecodeForm(std::string_view text);

// The value of name in a Cookie header ("a=b; c=d"); empty when absent.
std::string CookieValue(const std::string& cookieHeader, std::string_view name);

}  // namespace quillo::sim
