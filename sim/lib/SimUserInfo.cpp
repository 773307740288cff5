// The user's own information: SetUserInfoV4 stores the personal attributes (the permissions merged into the
// kept ones) and the custom configuration a signed-in client sends, and answers with what was stored; later
// registrations hand them out again (the versions move on).
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {

namespace {

constexpr size_t kMaxAttributes = 64;
constexpr size_t kMaxAttributeText = 1024;
// Limits the inflated settings, 1 MiB, not the text the client sends.
constexpr size_t kMaxCustomConfig = 1u << 20;

// Raw deflate data inflated; false when it does not inflate or grows beyond limit.
bool RawInflate(const std::string& in, std::string& out, size_t limit) {
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data without header or checksum, with
    // the largest window of 32 KiB.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[16384];
    int status = Z_OK;
    // Each round inflates at most 16384 bytes and appends them, so the output grows in steps and
    // the limit can be tested after each one.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_SYNC_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        // The error status both ends the loop and makes the result false, even when this round
        // also reached the end of the stream. The output exceeds the limit by one buffer at most.
        if (out.size() > limit) status = Z_MEM_ERROR;
        if (status == Z_BUF_ERROR && z.avail_in == 0) status = Z_STREAM_END;  // a sync-flushed stream
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// "name=value;" pairs: the old ones in their order with the new values, then the new names.
std::string MergePermissions(const std::string& kept, const std::string& changed) {
    // A vector rather than a map keeps the order of first appearance. Kept "a=1;b=2;" merged with
    // changed "b=3;c=4" gives "a=1;b=3;c=4;".
    std::vector<std::pair<std::string, std::string>> pairs;
    auto take = [&pairs](const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(';', start);
            // The last pair may come without a semicolon; start then moves past the end and the
            // loop stops.
            if (end == std::string::npos) end = text.size();
            const std::string pair = text.substr(start, end - start);
            start = end + 1;
            const size_t equals = pair.find('=');
            // Pieces such as "x" or "=5" are dropped, while "a=" is kept with an empty value. The
            // split is at the first equals sign, so "a=b=c" has the value "b=c".
            if (equals == std::string::npos || equals == 0) continue;
            const std::string name = pair.substr(0, equals), value = pair.substr(equals + 1);
            auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
            if (found == pairs.end()) pairs.emplace_back(name, value);
            else found->second = value;
        }
    };
    // The order matters: the kept text sets the positions, and the changed text taken second
    // overrides its values.
    take(kept);
    take(changed);
    std::string merged;
    for (const auto& [name, value] : pairs) merged += name + "=" + value + ";";
    // A merged text above 1024 bytes is given up for the changed text alone, which drops the kept
    // pairs but holds the stored value within the limit.
    return merged.size() > kMaxAttributeText ? changed : merged;
}

// "7" becomes "8"; an empty text or one that starts with no number counts as 0 and becomes "1".
std::string NextVersion(const std::string& version) { return std::to_string(std::atoi(version.c_str()) + 1); }

}  // namespace

// Installs the handler for SetUserInfoV4. Within userinfo the personal and custom-config parts are
// each optional; a part that is present is stored, moves its own version and is echoed, and with
// neither the answer is an empty userinfo.
void CSimService::CImpl::RegisterUserInfoHandlers() {
    m_qlpHandlers[{"S", "SetUserInfoV4"}] = [this](CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request) {
        TUserState* user = RegisteredUser(link);
        if (user == nullptr) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        auto document = request.GetXmlDocument();
        const zqsys::xml::CXmlElement* info = document ? XmlChild(XmlChild(document.get(), L"args"), L"userinfo") : nullptr;
        if (info == nullptr) {
            Answer(link, request, 400, "Bad Request");
            return;
        }
        // A reference to the user's kept data, so the assignments below are what UserProfile and
        // UserCustomConfig return later.
        TSimUser& seed = *user->seed;
        std::string out = "<results><userinfo>";
        if (const zqsys::xml::CXmlElement* personal = XmlChild(info, L"personal")) {
            const auto& attributes = personal->GetAttributes();
            // Tested before the loop, so a request with too many attributes changes nothing.
            if (attributes.size() > kMaxAttributes) {
                Answer(link, request, 400, "Bad Request");
                return;
            }
            std::string changed;
            bool shown = false;  // the nickname or mood phrase the user's contacts see
            for (const auto& [name, value] : attributes) {
                // Skipped attributes are neither stored nor echoed and do not fail the request.
                // The version is left out because the service counts it itself. Sizes here are in
                // wide characters, not bytes.
                if (name.size() > 64 || value.size() > kMaxAttributeText || name == L"version") continue;
                const std::string key = zqsys::WideToUtf8(name), text = zqsys::WideToUtf8(value);
                // A client sends only the permissions it changes: they replace those of the kept text.
                seed.profile[key] = key == "global-permission" ? MergePermissions(seed.profile[key], text) : text;
                // Echoes the stored value, so for the permissions the client gets the whole merged
                // text back and not just the part it sent.
                changed += " " + XmlEscape(key) + "=\"" + XmlEscape(seed.profile[key]) + "\"";
                shown = shown || key == "nickname" || key == "impresa";
            }
            // Moves once per request however many attributes it carried.
            seed.personalVersion = NextVersion(seed.personalVersion);
            out += "<personal version=\"" + XmlEscape(seed.personalVersion) + "\"" + changed + "/>";
            // Runs after the loop, so a nickname and mood phrase sent together are both stored by
            // then and lead to one call.
            if (shown) ShowPersonalToWatchers(*user);
        }
        if (const zqsys::xml::CXmlElement* custom = XmlChild(info, L"custom-config")) {
            const wchar_t* text = custom->GetText();
            std::string settings;
            // Inflates into a local, so data that breaks off with an error or grows too large
            // leaves the kept settings and their version alone.
            if (text == nullptr || !RawInflate(zqsys::Base64DecodeWide(text), settings, kMaxCustomConfig)) {
                Answer(link, request, 400, "Bad Request");
                return;
            }
            seed.customConfig = settings;
            seed.customConfigVersion = NextVersion(seed.customConfigVersion);
            // Sends back the client's own encoded text, which saves compressing the settings
            // again.
            out += "<custom-config version=\"" + XmlEscape(seed.customConfigVersion) + "\" type=\"PC\">" +
                   zqsys::WideToUtf8(text) + "</custom-config>";
        }
        out += "</userinfo></results>";
        Answer(link, request, 200, "OK", {}, out);
    };
}

// Copies the profile inside Call; an unknown user gives an empty map, just like a user without
// attributes.
std::map<std::string, std::string> CSimService::UserProfile(const std::string& userId) const {
    std::map<std::string, std::string> profile;
    m_impl->Call([&] {
        const auto user = m_impl->m_users.find(userId);
        if (user != m_impl->m_users.end()) profile = user->second.seed->profile;
    });
    return profile;
}

// Returns the settings as inflated, not the encoded text the client sent.
std::string CSimService::UserCustomConfig(const std::string& userId) const {
    std::string settings;
    m_impl->Call([&] {
        const auto user = m_impl->m_users.find(userId);
        if (user != m_impl->m_users.end()) settings = user->second.seed->customConfig;
    });
    return settings;
}

std::string CSimService::UserPortrait(const std::string& userId) const {
    std::string portrait;
    m_impl->Call([&] {
        const auto user = m_impl->m_users.find(userId);
        // The portrait is kept in the user's state itself, not in the seed that holds the profile
        // and the settings.
        if (user != m_impl->m_users.end()) portrait = user->second.portrait;
    });
    return portrait;
}

}  // namespace quillo::sim
