// The web half of the local service: navigation, the connection test, single sign-on, picture and SMS codes
// and the HTTP tunnel. Each handler gets a request whose head and body are within their limits and answers it;
// malformed input gets 400 and a log line, never an exception.
#include <algorithm>
#include <cctype>

#include "sim/lib/SimDefaults.h"
#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimPicture.h"
#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

constexpr std::size_t kMaxPictures = 1000;
constexpr std::size_t kMaxLiveCredentials = 10000;
constexpr std::size_t kMaxTunnels = 256;

THttpReply Xml(int status, const std::string& body) {
    THttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsDomainName(const std::string& text) {
    return !text.empty() && text.size() <= 253 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
               std::string::npos;
}

}  // namespace

THttpReply PlainReply(int status, const std::string& text) {
    THttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text;
    return reply;
}

std::unique_ptr<zqsys::xml::CXmlDocument> ParseXml(const std::string& utf8) {
    try {
        auto document = std::make_unique<zqsys::xml::CXmlDocument>();
        document->Parse(zqsys::Utf8ToWide(utf8));
        return document;
    } catch (...) {
        return nullptr;
    }
}

std::string XmlAttr(const zqsys::xml::CXmlElement* element, const wchar_t* name) {
    if (element == nullptr) return {};
    const wchar_t* value = element->Attribute(name);
    return value == nullptr ? std::string() : zqsys::WideToUtf8(value);
}

const zqsys::xml::CXmlElement* XmlChild(const zqsys::xml::CXmlNode* node, const wchar_t* name) {
    if (node == nullptr) return nullptr;
    for (const zqsys::xml::CXmlNode* child = node->FirstChild(name); child != nullptr;
         child = child->NextSibling(name)) {
        if (const zqsys::xml::CXmlElement* element = child->ToElement()) return element;
    }
    return nullptr;
}

std::vector<std::string> DomainList(const std::string& text) {
    std::vector<std::string> domains;
    std::size_t start = 0;
    while (start <= text.size() && domains.size() < 8) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string::npos) semi = text.size();
        const std::string domain = Lower(text.substr(start, semi - start));
        if (IsDomainName(domain) && std::find(domains.begin(), domains.end(), domain) == domains.end()) {
            domains.push_back(domain);
        }
        start = semi + 1;
    }
    if (domains.empty()) return DomainList(kDefaultSsoDomains);
    return domains;
}

void CTunnelLink::Write(const std::string& bytes) {
    if (!m_open) return;
    waiting += bytes;
    if (waiting.size() > kMaxWaiting) {
        // The client stopped polling: the session ends like a closed link.
        m_service.Log("tunnel session ended: too much waiting for the client");
        Close();
    }
}

void CTunnelLink::Close() {
    if (!m_open) return;
    m_open = false;
    m_service.EndTunnel(*this);
}

void CSimService::CImpl::EndTunnel(CTunnelLink& link) {
    auto keep = link.shared_from_this();
    auto it = m_tunnels.find(link.guid);
    if (it != m_tunnels.end() && it->second.get() == &link) m_tunnels.erase(it);
    m_links.erase(keep);
    OnLinkClosed(link);
}

void CSimService::CImpl::RegisterWebHandlers() {
    m_webHandlers["/nav/getsystemconfig.aspx"] = [this](ESimListener, const THttpHead& head,
                                                        const std::string& body) {
        return head.method == "POST" ? Navigation(body) : PlainReply(405);
    };
    m_webHandlers["/test"] = [](ESimListener, const THttpHead& head, const std::string&) {
        return head.method == "GET" || head.method == "HEAD" || head.method == "POST" ? PlainReply(200, "OK")
                                                                                      : PlainReply(405);
    };
    m_webHandlers["/ssiapp/signin.aspx"] = [this](ESimListener listener, const THttpHead& head,
                                                  const std::string& body) {
        return head.method == "POST" ? SignIn(listener, body) : PlainReply(405);
    };
    m_webHandlers["/nav/getpiccode.aspx"] = [this](ESimListener, const THttpHead& head, const std::string&) {
        return head.method == "GET" ? PictureCode(head.query) : PlainReply(405);
    };
    m_webHandlers["/nav/applysubservice.aspx"] = [this](ESimListener, const THttpHead& head,
                                                        const std::string& body) {
        return head.method == "POST" ? SmsCode(body) : PlainReply(405);
    };
    m_webHandlers["/hds/getportrait.aspx"] = [this](ESimListener, const THttpHead& head, const std::string&) {
        return head.method == "GET" ? GetPortrait(head) : PlainReply(405);
    };
    m_webHandlers[std::string(kPortraitUploadPath)] = [this](ESimListener, const THttpHead& head,
                                                    const std::string& body) {
        return head.method == "POST" ? SetPortrait(head, body) : PlainReply(405);
    };
    RegisterFileHandlers();
    m_webHandlers["/ht/sd.aspx"] = [this](ESimListener listener, const THttpHead& head, const std::string& body) {
        // 405 means "unknown session" to the tunnel client, so a wrong method is a plain 400 here.
        return head.method == "POST" ? Tunnel(listener, head, body) : PlainReply(400);
    };
    RegisterReportHandlers();
}

const TSimFaultRule* CSimService::CImpl::MatchWebRule(ESimListener listener, const std::string& path) {
    for (auto& [id, state] : m_rules) {
        const TSimFaultRule& rule = state.rule;
        if (rule.listener != listener || rule.action == TSimFaultRule::Refuse || !rule.method.empty() ||
            !rule.event.empty() || (!rule.path.empty() && rule.path != path)) {
            continue;
        }
        ++state.seen;
        if (rule.nth == 0 || state.seen == rule.nth) {
            m_counters.faultsApplied++;
            return &rule;
        }
    }
    return nullptr;
}

THttpReply CSimService::CImpl::HandleHttp(ESimListener listener, const THttpHead& head, const std::string& body) {
    const TSimFaultRule* rule = MatchWebRule(listener, head.path);
    if (rule != nullptr) {
        switch (rule->action) {
            case TSimFaultRule::Close: {
                THttpReply reply;
                reply.close = true;
                return reply;
            }
            case TSimFaultRule::Withhold: {
                THttpReply reply;
                reply.withhold = true;
                return reply;
            }
            case TSimFaultRule::Status:
                return PlainReply(rule->status);
            default:
                break;
        }
    }
    auto it = m_webHandlers.find(head.path);
    THttpReply reply = it == m_webHandlers.end() ? PlainReply(404) : it->second(listener, head, body);
    if (rule != nullptr && rule->action == TSimFaultRule::Delay) reply.delay = rule->delay;
    if (rule != nullptr && rule->action == TSimFaultRule::CloseAfterAnswer) reply.closeAfter = true;
    return reply;
}

std::string CSimService::CImpl::ServerAddress(const std::string& key) const {
    auto overridden = m_seed.service.servers.find(key);
    if (overridden != m_seed.service.servers.end()) return overridden->second;
    const std::string web = "https://127.0.0.1:" + std::to_string(m_listeners.at(ESimListener::Https).port);
    if (key == "qlp-proxy") return "127.0.0.1:" + std::to_string(m_listeners.at(ESimListener::Qlp).port);
    if (key == "qlp-ssl-proxy") return "127.0.0.1:" + std::to_string(m_listeners.at(ESimListener::QlpAlt).port);
    if (key == "http-tunnel") return web + "/ht/sd.aspx";
    if (key == "ssi-app-sign-in-v2") return web + "/ssiapp/signin.aspx";
    if (key == "get-pic-code") return web + "/nav/getpiccode.aspx";
    if (key == "apply-sub-service") return web + "/nav/applysubservice.aspx";
    if (key == "get-portrait") return web + "/hds/getportrait.aspx";
    if (key == "group-category") return web + std::string(kPGroupCategoryPath);
    if (key == "set-portrait") return web + "/hds/setportrait.aspx";
    if (key == "upload-share-content") return web + "/hds/BlockUploadShareContent.aspx";
    if (key == "relay-upload-share-content") return web + "/hds/RamRelayUploadShareContent.aspx";
    if (key == "inform-xenoim-url") return web + std::string(kContactReportPath);
    // The link report's address is a base the client completes.
    if (key == "complain-info-url") return web + "/complain/";
    if (key == "weather-info-url") return web + "/gws/";
    if (key == "server-version") return "4.0.0";
    return {};
}

THttpReply CSimService::CImpl::Navigation(const std::string& body) {
    auto document = ParseXml(body);
    const zqsys::xml::CXmlElement* config = document ? XmlChild(document.get(), L"config") : nullptr;
    if (config == nullptr) {
        m_counters.httpErrors++;
        return PlainReply(400, "a config document is expected");
    }
    std::string out = "<config>";
    for (const zqsys::xml::CXmlNode* node = config->FirstChild(); node != nullptr; node = node->NextSibling()) {
        const zqsys::xml::CXmlElement* section = node->ToElement();
        if (section == nullptr) continue;
        const std::string name = zqsys::WideToUtf8(section->GetValue());
        if (name == "servers") {
            out += "<servers version=\"1\">";
            std::map<std::string, std::string> servers;
            for (const char* key : {"server-version", "qlp-proxy", "qlp-ssl-proxy", "http-tunnel", "get-pic-code",
                                    "ssi-app-sign-in-v2", "apply-sub-service", "group-category"}) {
                servers[key] = ServerAddress(key);
            }
            for (const auto& [key, value] : m_seed.service.servers) servers[key] = value;
            for (const auto& [key, value] : servers) {
                out += "<" + key + ">" + XmlEscape(value) + "</" + key + ">";
            }
            out += "</servers>";
        } else if (name == "service-no") {
            out += "<service-no version=\"1\"><sms>161</sms><mms>118</mms><ivr>911</ivr><help-desk>999</help-desk>"
                   "</service-no>";
        } else if (name == "http-applications") {
            out += "<http-applications version=\"1\">";
            for (const char* key : {"get-portrait", "set-portrait", "upload-share-content", "relay-upload-share-content",
                                    "inform-xenoim-url", "complain-info-url", "weather-info-url"}) {
                out += "<" + std::string(key) + ">" + XmlEscape(ServerAddress(key)) + "</" + key + ">";
            }
            out += "</http-applications>";
        } else if (name == "client-config") {
            out += "<client-config version=\"1\">";
            for (const auto& [key, value] : m_seed.service.clientConfig) {
                out += "<item key=\"" + XmlEscape(key) + "\" value=\"" + XmlEscape(value) + "\"/>";
            }
            out += "</client-config>";
        } else if (name == "parameters" || name == "hints" || name == "services") {
            out += "<" + name + " version=\"1\"/>";
        } else if (name == "client") {
            out += "<client version=\"1\"><compatible>4.0.0</compatible></client>";
        }
    }
    out += "</config>";
    return Xml(200, out);
}

TUserState* CSimService::CImpl::FindUser(const std::string& name) {
    if (name.empty()) return nullptr;
    auto byId = m_users.find(name);
    if (byId != m_users.end()) return &byId->second;
    for (auto& [id, user] : m_users) {
        if (user.seed->sid == name || user.seed->mobile == name) return &user;
    }
    return nullptr;
}

bool CSimService::CImpl::CheckPicture(const std::string& id, const std::string& code) {
    auto it = m_pictures.find(id);
    if (it == m_pictures.end()) return false;
    // One use: a wrong answer spends the picture as well.
    const bool ok = it->second.code == code && Now() <= it->second.expiresAt;
    m_pictures.erase(it);
    return ok;
}

bool CSimService::CImpl::IsLiveCredential(const std::string& value) const {
    return m_liveCredentials.count(value) != 0;
}

void CSimService::CImpl::RememberCredential(const std::string& userId, const std::string& value) {
    m_liveCredentials.insert(value);
    m_credentialOwners[value] = userId;
    m_credentialOrder.push_back(value);
    while (m_credentialOrder.size() > kMaxLiveCredentials) {
        m_liveCredentials.erase(m_credentialOrder.front());
        m_credentialOwners.erase(m_credentialOrder.front());
        m_credentialOrder.pop_front();
    }
}

std::string CSimService::CImpl::IssueCredentialsXml(TUserState& user, const std::string& sessionKey,
                                                    const std::vector<std::string>& domains) {
    auto remember = [this, &user](const std::string& value) { RememberCredential(user.seed->userId, value); };
    auto seal = [&](const std::string& value) {
        return sessionKey.empty() ? value : Base64(AesCbcEncrypt(sessionKey, m_credentialIv, value));
    };
    const std::string kernel = RandomHex(20);
    remember(kernel);
    user.kernel = kernel;
    std::string out = "<credentials kernel=\"" + XmlEscape(seal(kernel)) + "\">";
    for (const std::string& domain : domains) {
        // The service's own domain carries the kernel credential; the others get their own.
        const std::string value = domain == m_serviceDomain ? kernel : RandomHex(20);
        if (value != kernel) remember(value);
        out += "<credential domain=\"" + XmlEscape(domain) + "\" c=\"" + XmlEscape(seal(value)) + "\"/>";
    }
    return out + "</credentials>";
}

THttpReply CSimService::CImpl::SignIn(ESimListener listener, const std::string& body) {
    if (listener != ESimListener::Https) return PlainReply(403, "sign-on is served over HTTPS only");
    const auto form = DecodeForm(body);
    if (!form) {
        m_counters.httpErrors++;
        return PlainReply(400, "a form is expected");
    }
    auto field = [&](const char* name) -> const std::string* {
        auto it = form->find(name);
        return it == form->end() ? nullptr : &it->second;
    };
    const std::string* sid = field("sid");
    const std::string* mobile = field("mobileno");
    const std::string* type = field("v4digest-type");
    const std::string* digest = field("v4digest");
    if ((sid == nullptr) == (mobile == nullptr) || type == nullptr || digest == nullptr) {
        m_counters.httpErrors++;
        return PlainReply(400, "fields missing");
    }
    TUserState* user = nullptr;
    if (sid != nullptr) {
        for (auto& [id, state] : m_users) {
            if (state.seed->sid == *sid) user = &state;
        }
    } else {
        user = FindUser(*mobile);
    }
    if (user == nullptr) {
        Log("sign-on: unknown user -> 404");
        return PlainReply(404);
    }
    const std::string step1 = PasswordDigestStep1(kDefaultPasswordDomain, user->seed->password);
    std::string expected;
    if (*type == "1") {
        expected = step1;
    } else if (*type == "2") {
        expected = PasswordDigestStep2(step1, user->seed->userId);
    } else {
        m_counters.httpErrors++;
        return PlainReply(400, "unknown digest type");
    }
    if (Lower(*digest) != expected) {
        Log("sign-on: user " + user->seed->userId + " wrong digest -> 401");
        return PlainReply(401);
    }
    const TSimVerification& policy = user->seed->verification;
    if (policy.sso != "none") {
        const std::string* algorithm = field("algorithm");
        const std::string* pid = field("pid");
        const std::string* pic = field("pic");
        const bool answered = algorithm != nullptr && pid != nullptr && pic != nullptr &&
                              *algorithm == policy.algorithm && CheckPicture(*pid, *pic);
        if (!answered) {
            const int status = policy.sso == "picture-420" ? 420 : 421;
            Log("sign-on: user " + user->seed->userId + " verification demanded -> " + std::to_string(status));
            return Xml(status, "<results><verification algorithm=\"" + XmlEscape(policy.algorithm) + "\" type=\"" +
                                   XmlEscape(policy.type) + "\" text=\"" + XmlEscape(policy.text) + "\" tips=\"" +
                                   XmlEscape(policy.tips) + "\"/></results>");
        }
    }
    const std::string* domains = field("domains");
    const std::string credentials = IssueCredentialsXml(*user, {}, DomainList(domains ? *domains : ""));
    THttpReply reply = Xml(200, "<results><user uri=\"" + XmlEscape(user->uri) + "\" mobile-no=\"" +
                                    XmlEscape(user->seed->mobile) + "\" user-status=\"101\" user-id=\"" +
                                    XmlEscape(user->seed->userId) + "\">" + credentials + "</user></results>");
    reply.headers.emplace_back("Set-Cookie", "ssic=" + user->kernel + "; Path=/; Secure; HttpOnly");
    return reply;
}

THttpReply CSimService::CImpl::PictureCode(const std::string& query) {
    const auto form = DecodeForm(query);
    if (!form || form->count("algorithm") == 0 || form->at("algorithm").empty()) {
        m_counters.httpErrors++;
        return PlainReply(400, "algorithm missing");
    }
    const std::string id = RandomHex(16);
    const std::string code = RandomDigits(4);
    m_pictures[id] = TPicture{code, Now() + std::chrono::seconds(m_seed.service.pictureLifetime)};
    m_pictureOrder.push_back(id);
    while (m_pictureOrder.size() > kMaxPictures) {
        m_pictures.erase(m_pictureOrder.front());
        m_pictureOrder.pop_front();
    }
    m_lastPicture = code;
    return Xml(200, "<results><pic-certificate id=\"" + id + "\" pic=\"" + Base64(DrawCodeBitmap(code)) +
                        "\"/></results>");
}

THttpReply CSimService::CImpl::SmsCode(const std::string& body) {
    const auto form = DecodeForm(body);
    if (!form || form->count("PicCertSessionId") == 0 || form->count("PicCertCode") == 0 ||
        form->count("MobileNo") == 0) {
        m_counters.httpErrors++;
        return PlainReply(400, "fields missing");
    }
    if (!CheckPicture(form->at("PicCertSessionId"), form->at("PicCertCode"))) {
        return Xml(401, "<results><error code=\"-401\"/></results>");
    }
    return Xml(200, "<results/>");
}

THttpReply CSimService::CImpl::Tunnel(ESimListener listener, const THttpHead& head, const std::string& body) {
    const auto query = DecodeForm(head.query);
    const std::string* pragma = head.Header("Pragma");
    const std::string marker = kTunnelClientMarker;
    if (!query || query->count("t") == 0 || pragma == nullptr || pragma->compare(0, marker.size(), marker) != 0) {
        m_counters.httpErrors++;
        return PlainReply(400, "not a tunnel request");
    }
    const std::string guid = pragma->substr(marker.size());
    if (guid.empty() || guid.size() > 64 ||
        guid.find_first_not_of("0123456789abcdefABCDEF{}-") != std::string::npos) {
        m_counters.httpErrors++;
        return PlainReply(400, "bad session id");
    }
    const std::string* cookie = head.Header("Cookie");
    const std::string ssic = cookie != nullptr ? CookieValue(*cookie, "ssic") : std::string();
    if (!ssic.empty() && !IsLiveCredential(ssic)) {
        Log("tunnel: credential not live -> 401");
        return PlainReply(401);
    }
    const std::string type = query->at("t");
    auto found = m_tunnels.find(guid);
    std::shared_ptr<CTunnelLink> link = found == m_tunnels.end() ? nullptr : found->second;
    if (type == "d") {
        if (link) link->Close();
        return PlainReply(200);
    }
    if (type != "i" && type != "s") {
        m_counters.httpErrors++;
        return PlainReply(400, "unknown request type");
    }
    const std::string idle = kTunnelIdleMarker;
    if (body.size() < idle.size() || body.compare(body.size() - idle.size(), idle.size(), idle) != 0) {
        m_counters.httpErrors++;
        return PlainReply(400, "the body must end with the idle marker");
    }
    if (type == "i") {
        if (link) link->Close();
        if (m_tunnels.size() >= kMaxTunnels) return PlainReply(503);
        link = std::make_shared<CTunnelLink>(*this, listener, guid);
        m_tunnels[guid] = link;
        m_links.insert(link);
        AttachParser(link);
        m_counters.tunnelSessions++;
    } else if (!link) {
        return PlainReply(405);
    }
    link->lastSeen = Now();
    if (body.size() > idle.size()) FeedLink(link, body.data(), body.size() - idle.size());
    if (link->parseFailed) {
        m_counters.httpErrors++;
        return PlainReply(400, "the body holds a malformed message");
    }
    THttpReply reply;
    reply.contentType = "application/oct-stream";
    reply.body = std::move(link->waiting) + idle;
    link->waiting.clear();
    return reply;
}

}  // namespace quillo::sim
