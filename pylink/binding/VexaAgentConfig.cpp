// Agent: the user configuration kept in the card (phrases and custom statuses of both sides), the extended
// configuration of the login, the service tabs and the ring.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_params.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_ucfg.h"

#include <climits>

namespace pylink {

namespace {

// Reads and writes user configuration through the imps library: phrases, custom statuses, xcfg
// values, tabs and the ring. Getters mostly build a temporary AgentEntry inside the return
// expression, so it lasts until the library's answer has been converted to the return type.
// Setters keep a named entry while they prepare arrays and pass them on. Custom statuses go
// through two shared helpers: ReadStatus copies one record out, and Statuses builds the array to
// send. The Pe variants follow the same path with their own library functions.
constexpr size_t kMaxCustomStatuses = 5;

// A null record gives false and leaves the three outputs untouched, so callers must look at the
// result before using them. When there is a record, all three pointers are written without a check
// and must be valid.
bool ReadStatus(const imps_custom_status* s, int32_t* status_id, int32_t* show, std::string* xshow) {
    if (s == nullptr) {
        return false;
    }
    *status_id = s->ssid;
    *show = s->show;
    *xshow = s->xshow != nullptr ? s->xshow : "";
    return true;
}

std::vector<imps_ucfg_status> Statuses(const std::vector<std::tuple<int32_t, int32_t, const char*>>& given) {
    std::vector<imps_ucfg_status> out;
    for (const auto& [ssid, show, xshow] : given) {
        // Stops at the limit and drops the rest silently: of seven given statuses, the first five
        // are kept in their order and the last two are ignored.
        if (out.size() == kMaxCustomStatuses) {
            break;
        }
        // The xshow pointer is borrowed, not copied, so the records are usable only as long as the
        // caller's strings live.
        out.push_back(imps_ucfg_status{ssid, show, xshow});
    }
    return out;
}

}  // namespace

int VexaAgent::QGetUcfgPhraseCount() const { return imps_q_get_ucfg_phrase_count(AgentEntry(*this).get()); }
Text VexaAgent::QGetUcfgPhrase(int index) const { return imps_q_get_ucfg_phrase(AgentEntry(*this).get(), index); }
int VexaAgent::QPeGetUcfgPhraseCount() const { return imps_q_pe_get_ucfg_phrase_count(AgentEntry(*this).get()); }
Text VexaAgent::QPeGetUcfgPhrase(int index) const {
    return imps_q_pe_get_ucfg_phrase(AgentEntry(*this).get(), index);
}

void VexaAgent::QSetUcfgPhrases(const std::vector<const char*>& phrases) {
    AgentEntry a(*this);
    // The size is limited while it is still a size_t, so even a huge vector cannot overflow the
    // int. Phrases beyond IMPS_PHRASE_COUNT are ignored, and a shorter vector is sent with its own
    // length.
    const int count = static_cast<int>(std::min(phrases.size(), static_cast<size_t>(IMPS_PHRASE_COUNT)));
    imps_q_set_ucfg_phrases(a.get(), phrases.data(), count);
}

int VexaAgent::QGetUcfgCustomStatusCount() const {
    return imps_q_get_ucfg_custom_status_count(AgentEntry(*this).get());
}

int VexaAgent::QPeGetUcfgCustomStatusCount() const {
    return imps_q_pe_get_ucfg_custom_status_count(AgentEntry(*this).get());
}

bool VexaAgent::QGetUcfgCustomStatus(int index, int32_t* status_id, int32_t* show, std::string* xshow) const {
    // ReadStatus runs within the same full expression as the temporary entry, so the text is
    // copied into xshow before the entry ends. The index is not checked here; a null record shows
    // up as false.
    return ReadStatus(imps_q_get_ucfg_custom_status(AgentEntry(*this).get(), index), status_id, show, xshow);
}

bool VexaAgent::QPeGetUcfgCustomStatus(int index, int32_t* status_id, int32_t* show, std::string* xshow) const {
    return ReadStatus(imps_q_pe_get_ucfg_custom_status(AgentEntry(*this).get(), index), status_id, show, xshow);
}

void VexaAgent::QSetUcfgCustomStatus(const std::vector<std::tuple<int32_t, int32_t, const char*>>& statuses) {
    AgentEntry a(*this);
    // The array must stay in a named local because the library receives a bare pointer into it. An
    // empty input is still sent, with a count of 0.
    const std::vector<imps_ucfg_status> records = Statuses(statuses);
    imps_q_set_ucfg_custom_status(a.get(), records.data(), static_cast<int>(records.size()));
}

void VexaAgent::QPeSetUcfgCustomStatus(const std::vector<std::tuple<int32_t, int32_t, const char*>>& statuses) {
    AgentEntry a(*this);
    const std::vector<imps_ucfg_status> records = Statuses(statuses);
    imps_q_pe_set_ucfg_custom_status(a.get(), records.data(), static_cast<int>(records.size()));
}

Text VexaAgent::GetXcfgGetportrait() const { return imps_get_xcfg_getportrait(AgentEntry(*this).get()); }
Text VexaAgent::GetXcfgSetportrait() const { return imps_get_xcfg_setportrait(AgentEntry(*this).get()); }
Text VexaAgent::GetXcfgCookie() const { return imps_get_xcfg_cookie(AgentEntry(*this).get()); }

void VexaAgent::SetXcfgCookie(const TextArg& cookie) {
    AgentEntry a(*this);
    imps_set_xcfg_cookie(a.get(), cookie.c_str());
}

Text VexaAgent::GetXcfgUnregurl() const { return imps_get_xcfg_unregurl(AgentEntry(*this).get()); }
// Only the exact value 1 counts as true. Any other result, such as 2 or a negative number, gives
// false.
bool VexaAgent::GetXcfgServicematch() const { return imps_get_xcfg_servicematch(AgentEntry(*this).get()) == 1; }
Text VexaAgent::GetPeXcfgGetportrait() const { return imps_get_pe_xcfg_getportrait(AgentEntry(*this).get()); }
Text VexaAgent::GetPeXcfgSetportrait() const { return imps_get_pe_xcfg_setportrait(AgentEntry(*this).get()); }
Text VexaAgent::GetPeXcfgGetexpress() const { return imps_get_pe_xcfg_getexpress(AgentEntry(*this).get()); }
Text VexaAgent::GetPeXcfgValue(const TextArg& name) const {
    return imps_get_pe_xcfg_value(AgentEntry(*this).get(), name.c_str());
}
Text VexaAgent::GetPeXcfgCookie() const { return imps_get_pe_xcfg_cookie(AgentEntry(*this).get()); }

bool VexaAgent::ParseTabResponse(const TextArg& text) {
    AgentEntry a(*this);
    // Any nonzero result counts as true, unlike the strict comparison in GetXcfgServicematch.
    return imps_parse_tab_response(a.get(), text.c_str()) != 0;
}

// Generates a getter that passes the index straight to the library without a bounds check and
// converts the answer to Text while the temporary entry still exists.
#define PYLINK_TAB_GETTER(Name, call) \
    Text VexaAgent::Name(int index) const { return call(AgentEntry(*this).get(), index); }
PYLINK_TAB_GETTER(GetTabId, imps_get_tab_id)
PYLINK_TAB_GETTER(GetTabEid, imps_get_tab_eid)
PYLINK_TAB_GETTER(GetTabName, imps_get_tab_name)
PYLINK_TAB_GETTER(GetTabUrl, imps_get_tab_url)
PYLINK_TAB_GETTER(GetTabOrder, imps_get_tab_order)
PYLINK_TAB_GETTER(GetTabActiveLogo, imps_get_tab_active_logo)
PYLINK_TAB_GETTER(GetTabInactiveLogo, imps_get_tab_inactive_logo)
PYLINK_TAB_GETTER(GetTabTip, imps_get_tab_tip)
PYLINK_TAB_GETTER(GetTabDesc, imps_get_tab_desc)
PYLINK_TAB_GETTER(GetTabExArgs, imps_get_tab_ex_args)
PYLINK_TAB_GETTER(GetTabMouseover, imps_get_tab_mouseover)
#undef PYLINK_TAB_GETTER

int VexaAgent::GetViewMode(int index) const {
    // Cut to eight bits before it is widened again, so callers see 0 to 255; a -1 from the library
    // would appear as 255.
    return static_cast<uint8_t>(imps_get_view_mode(AgentEntry(*this).get(), index));
}

void VexaAgent::SetRing(const OptTextArg& userid, const TextArg& code, int kind) {
    AgentEntry a(*this);
    // userid is optional and may reach the library as null; code is always a string.
    imps_set_ring(a.get(), userid.get(), code.c_str(), kind);
}

}  // namespace pylink
