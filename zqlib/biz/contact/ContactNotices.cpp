// What the contact manager does on its own: the service's notices (add-buddy applications, presence changes,
// list changes), the 10 s presence countdown, the 300 s cache save and marking everyone offline.
#include <cwchar>
#include <limits>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/contact/ContactXml.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Ten seconds in microseconds, the unit in which OnPresenceTimer finds the durations. It has to
// match the interval at which that timer runs, or the countdown drifts from real time.
constexpr int64_t kPresenceTickUs = 10'000'000;
// The longest SMS-online duration kept, in seconds (what fits in microseconds).
constexpr int64_t kMaxSmsOnlineSeconds = std::numeric_limits<int64_t>::max() / 1'000'000;

// A null node gives an empty text, so a missing element and an empty one look the same to the
// callers.
std::wstring TextOf(const CXmlNode* node) {
    std::wstring text;
    if (node) node->GetTextInto(text);
    return text;
}

// One signed decimal of at most 10 digits at text[at]; advances at.
bool ReadSmsField(const std::wstring& text, size_t& at, int64_t& value) {
    // Each field may carry its own minus sign. On a refusal the position may already have moved,
    // so the caller has to give up the whole text.
    bool negative = false;
    if (at < text.size() && text[at] == L'-') {
        negative = true;
        ++at;
    }
    // Taken after the sign, so that the limit of ten counts digits only.
    const size_t start = at;
    int64_t v = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 10) v = v * 10 + (text[at++] - L'0');
    // Refuses a field without digits, such as a lone "-", and one with an eleventh digit, at which
    // the loop above stopped.
    if (at == start || (at < text.size() && text[at] >= L'0' && text[at] <= L'9')) return false;
    // Ten digits can reach 9,999,999,999, which fits the 64-bit v but not 32 bits. The test runs
    // before the sign is applied, so -2147483648 is refused as well.
    if (v > std::numeric_limits<int32_t>::max()) return false;
    value = negative ? -v : v;
    return true;
}

}  // namespace

// Reads four fields parted by ".", ":" and ":" as days, hours, minutes and seconds. "1.02:03:04"
// gives 86400 + 7200 + 180 + 4 = 93784. The fields have no range of their own, so "0.25:00:00" is
// taken as 90000. The output is written only on success, and the caller's value survives a
// refusal.
bool ParseSmsOnlineDuration(const std::wstring& text, int64_t& seconds) {
    int64_t parts[4] = {};
    const wchar_t separators[3] = {L'.', L':', L':'};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!ReadSmsField(text, at, parts[i])) return false;
        if (i < 3) {
            if (at >= text.size() || text[at] != separators[i]) return false;
            ++at;
        }
    }
    // Text left over after the fourth field makes the whole value invalid.
    if (at != text.size()) return false;
    // With each field within 32 bits the sum stays far below the 64-bit limit, so it cannot
    // overflow here. The bound on the next line exists for the caller, which multiplies the
    // seconds by 1,000,000.
    const int64_t total = parts[0] * 86'400 + parts[1] * 3'600 + parts[2] * 60 + parts[3];
    if (total > kMaxSmsOnlineSeconds || total < -kMaxSmsOnlineSeconds) return false;
    seconds = total;
    return true;
}

namespace {

// One PC game item of "id;text;n;n;mode;text"; false when a number field is not a number.
bool ReadPcGame(const std::wstring& text, TPcGame& game) {
    // Empty pieces are kept because the fields are known by position: in "5;;1;2" the second field
    // is empty and 1 is still the third.
    const std::vector<std::wstring> parts = SplitKeepingEmpty(text, L';');
    int32_t number = 0;
    // The number fields are checked before anything is stored, so a refused item leaves the game
    // untouched. Missing trailing fields are allowed and keep their defaults.
    for (size_t i : {0u, 2u, 3u}) {
        if (i < parts.size() && !ParseContactInt(parts[i], number)) return false;
    }
    // The first field must read as a number but is kept as text.
    game.gameId = parts[0];
    if (parts.size() > 1) game.text1 = parts[1];
    if (parts.size() > 2) game.value1 = ContactInt(parts[2].c_str());
    if (parts.size() > 3) game.value2 = ContactInt(parts[3].c_str());
    if (parts.size() > 4) {
        // "s", "p" and "w" give 1, 2 and 3; any other text, an empty one included, gives 4. An
        // item with fewer than five fields never gets here and keeps the default mode.
        game.mode = parts[4] == L"s" ? 1 : parts[4] == L"p" ? 2 : parts[4] == L"w" ? 3 : 4;
    }
    if (parts.size() > 5) game.text2 = parts[5];
    return true;
}

// Adds to the list without clearing it, so a caller that wants to replace the games must clear
// them first. An item that ReadPcGame refuses is left out and the ones after it are still read.
void AppendGames(const CXmlElement* gs, std::vector<TPcGame>& games) {
    const CXmlElement* first = ChildElement(gs, L"g");
    for (const CXmlElement* g = first; g; g = ContactNextElement(g)) {
        TPcGame game;
        if (ReadPcGame(TextOf(g), game)) games.push_back(game);
    }
}

}  // namespace

// Entry point for the service's notices: only a BN request whose event header names one of three
// events is handled, and others are ignored without a log entry. Exceptions thrown while a notice
// is read or applied are logged here and do not reach the sender of the notice; what was applied
// before the throw is not rolled back.
void CContactManagerImpl::OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    if (!request || request->GetMethod() != L"BN") return;
    const auto event = request->GetEventHeader();
    if (!event) return;
    const std::wstring name = event->GetValueText();
    if (name != L"contact" && name != L"PresenceV4" && name != L"SyncUserInfoV4") return;
    try {
        // The document lives only until this block ends. The handlers get a plain pointer and must
        // copy whatever they want to keep.
        const auto document = MessageDocument(*request);
        if (!document) {
            zqsys::LogBizError3(L"Contact", L"OnRequest", L"notice body is not XML: " + name);
            return;
        }
        if (name == L"contact") {
            OnContactEvent(document.get());
        } else if (name == L"PresenceV4") {
            OnPresenceEvent(document.get());
        } else {
            OnSyncUserInfo(document.get());
        }
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"Contact", L"OnRequest", e.ToString());
    } catch (const std::exception& e) {
        zqsys::LogBizError3(L"Contact", L"OnRequest", zqsys::Utf8ToWide(e.what()));
    }
}

// Turns each application of the notice into a contact record, one signal and one request for the
// applicant's details. An application that cannot be used is skipped alone and does not end the
// loop.
void CContactManagerImpl::OnContactEvent(const CXmlNode* document) {
    const CXmlElement* event = ChildElement(ChildElement(document, L"events"), L"event");
    if (ContactText(ContactAttr(event, L"type")) != L"AddBuddyApplication") return;
    for (const CXmlNode* node = event->FirstChild(L"application"); node; node = node->NextSibling(L"application")) {
        const CXmlElement* application = node->ToElement();
        if (!application) continue;
        const std::wstring uri = ContactText(ContactAttr(application, L"uri"));
        if (uri.empty()) {
            zqsys::LogBizDebug2(L"CContactManagerImpl.DoReceiveAddBuddyApplicationNotify", L"uri不合法");
            continue;
        }
        // A blocked applicant is dropped; the applications after it are still delivered.
        if (collection.IsBlockedUri(uri)) continue;
        TAddBuddyApplicationEventArgs args;
        args.uri = uri;
        args.desc = ContactText(ContactAttr(application, L"desc"));
        args.time = ContactText(ContactAttr(application, L"time"));
        const std::wstring userId = ContactText(ContactAttr(application, L"user-id"));
        // Only type 1 is passed on as 1; a different number becomes 0.
        args.typeOne = ContactInt(ContactAttr(application, L"type")) == 1 ? 1 : 0;
        args.addbuddyPhraseId = ContactInt(ContactAttr(application, L"addbuddy-phrase-id"));
        // The record has to exist before the signal, because listeners receive the applicant by
        // contact id.
        const CContactPtr contact = collection.FindOrCreateContact(uri);
        if (!contact) continue;
        // A notice without a user id must not wipe one that the contact already has.
        if (!userId.empty()) contact->SetUserId(userId);
        args.contactId = contact->m_contactId;
        // Without a sign-in the contact and its user id stay recorded, but neither the signal nor
        // the request below goes out.
        if (!IsSignedIn()) continue;
        args.sid = COvtUri(uri).GetNumber();
        GetFacade()->OnAddBuddyApplication(args);
        // Sent after the signal, so listeners first see the notice's own data. Nobody waits for
        // the answer, hence the empty completion.
        GetContactInfoV4({}, contact);
    }
}

// Applies every usable entry first and signals afterwards, so a listener sees the contacts with
// the whole notice applied.
void CContactManagerImpl::OnPresenceEvent(const CXmlNode* document) {
    const CXmlElement* event = ChildElement(ChildElement(document, L"events"), L"event");
    if (ContactText(ContactAttr(event, L"type")) != L"PresenceChanged") return;
    const CXmlElement* contacts = ChildElement(event, L"contacts");
    if (!contacts) return;
    const std::wstring& ownId = m_owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
    CContactCollection::CUserIdLookup lookup(collection);
    // One notice carries the presences of many contacts (a whole list after sign-in): their changes go out as one
    // batch, so that listeners update and redraw once per notice rather than once per contact.
    ContactInfoChanges changes;
    for (const CXmlNode* node = contacts->FirstChild(L"c"); node; node = node->NextSibling(L"c")) {
        const CXmlElement* entry = node->ToElement();
        const std::wstring id = ContactText(ContactAttr(entry, L"id"));
        if (!entry || id.empty()) continue;
        // The user's own entry goes to the user manager and adds nothing to the batch of contact
        // changes.
        if (id == ownId) {
            m_owner->GetAccountManager()->GetUserManager().ApplyOwnPresence(entry);
            continue;
        }
        // Presence never creates a contact: an entry whose user id is not in the collection is
        // dropped.
        const CContactPtr contact = lookup.Find(id);
        if (!contact) continue;
        // Only a contact that was not online before this entry is announced as coming online; a later change of
        // its mood or games is not.
        const bool wasOnline = contact->GetPresence().GetBasicValue() == 400;
        // Must come after wasOnline is read and before NotifyOnline is asked, since that judges
        // the new state. A contact going from 0 to 400 can be announced; one that stays at 400
        // with a new mood is reported without the announcement.
        const Bits bits = ApplyPresenceEntry(entry, contact);
        if (bits)
            changes.push_back(
                std::make_shared<CContactInfoChanged>(bits, contact, !wasOnline && NotifyOnline(*contact)));
    }
    RaiseChanged(changes);
}

// Copies one entry into the contact and returns the bits of what listeners must refresh. An
// attribute that is absent leaves its field alone. Some fields, such as the carrier or the
// capabilities, are stored without a bit, so a change in them alone raises no signal.
CContactManagerImpl::Bits CContactManagerImpl::ApplyPresenceEntry(const CXmlElement* entry,
                                                                   const CContactPtr& contact) {
    CContact& c = *contact;
    CContactPresence& presence = c.GetPresence();
    Bits bits = 0;
    if (const CXmlElement* p = ChildElement(entry, L"p")) {
        // The attributes come in the container's order, so no branch may count on another having
        // run. A continue inside a branch goes on to the next attribute, not to the next contact.
        for (const auto& [name, value] : p->GetAttributes()) {
            const wchar_t* v = value.c_str();
            if (name == L"v") {
                // Kept once for the manager, not per contact, so the last entry that carries a
                // version sets it.
                presenceVersion = value;
            } else if (name == L"sid") {
                c.SetSid(value);
            } else if (name == L"su") {
                // A copy, because the old address is still needed for the rename after the
                // branches below.
                const std::wstring old = c.Uri().GetText();
                if (value.empty() || value == old) continue;
                const COvtUri next(value);
                const int32_t oldType = c.Uri().GetType();
                if (oldType == COvtUri::TypeTel && next.GetType() == COvtUri::TypeSip) {
                    c.SetKind(CContact::KindBuddy);
                } else if (oldType == COvtUri::TypeSip && next.GetType() == COvtUri::TypeTel) {
                    ResetDuzavizUzefile(value, c);
                    c.SetKind(CContact::KindBuddy);
                }
                bits |= ContactChangeDisplay;
                // The collection gets both addresses while the contact still holds the old one;
                // the contact's own address follows. Both steps are needed to keep the two in
                // agreement.
                collection.RenameContactUri(old, value);
                c.SetUri(value);
            } else if (name == L"m") {
                c.m_mobileNo = value;
                bits |= ContactChangeProfile;
            } else if (name == L"c") {
                c.SetCarrier(value);
            } else if (name == L"cs") {
                c.m_carrierStatus = ContactInt(v);
                if (c.m_carrierStatus == 2 && c.Uri().GetType() == COvtUri::TypeTel) {
                    c.SetKind(CContact::KindBuddy);
                    bits |= ContactChangeDisplay;
                }
            } else if (name == L"s") {
                c.m_basicServiceStatus = ContactInt(v);
            } else if (name == L"l") {
                c.m_scoreLevel = ContactInt(v);
            } else if (name == L"svc") {
                // "50,100" sets the level to 50 and the flag to 1. Pieces that are not numbers are
                // skipped, the last of several levels wins, and a list naming neither leaves both
                // fields as they were.
                for (const std::wstring& piece : SplitKeepingEmpty(value, L',')) {
                    int32_t service = 0;
                    if (!ParseContactInt(piece, service)) continue;
                    if (service >= 50 && service <= 52) c.m_serviceLevel = service;
                    if (service == 100) c.m_serviceFlag = 1;
                }
            } else if (name == L"n") {
                // The setter tells whether the name really changed, so a repeated presence does
                // not make listeners redraw.
                if (c.SetNickname(value)) bits |= ContactChangeDisplay;
            } else if (name == L"i") {
                if (presence.m_impresa != value) {
                    presence.m_impresa = value;
                    bits |= ContactChangeDisplay;
                }
            } else if (name == L"p") {
                if (c.SetPortraitCrc(ContactInt(v))) bits |= ContactChangePortrait;
            } else if (name == L"sms") {
                int64_t seconds = 0;
                if (!ParseSmsOnlineDuration(value, seconds)) continue;  // off the form or out of range
                bool basicChanged = false;
                // The duration is kept in microseconds; the parser's range check makes this
                // product fit 64 bits.
                if (presence.SetSmsOnlineDuration(seconds * 1'000'000, basicChanged) || basicChanged) {
                    bits |= ContactChangeDisplay;
                }
            } else if (name == L"sp") {
                presence.m_tarvoValue = ContactInt(v);
            } else if (name == L"sh") {
                c.m_contactValue = ContactInt(v);
                bits |= ContactChangeSh;
            }
        }
        // Runs after the loop because it weighs values that several attributes may have set. When
        // basic value, SMS duration and carrier status are all 0 the contact becomes -1. It must
        // stay ahead of the "pr" part, whose "b" value has the last word.
        if (presence.GetBasicValue() == 0 && presence.GetSmsOnlineDuration() == 0 && c.m_carrierStatus == 0) {
            c.SetBasicPresence(-1);
            bits |= ContactChangeDisplay;
        }
        if (const CXmlElement* tones = ChildElement(p, L"ring-back-tone")) {
            TRingBackTone& tone = presence.m_ringBackTone;
            for (const CXmlElement* e = ChildElement(tones, L"tone"); e; e = ContactNextElement(e)) {
                const std::wstring& name = e->GetValue();
                const std::wstring text = TextOf(e);
                if (name == L"tone-code") tone.id = text;
                else if (name == L"tone-name") tone.name = text;
                else if (name == L"singer") tone.singer = text;
                else if (name == L"tone-info") tone.info = text;
                else if (name == L"prelisten-url") tone.prelistenUrl = text;
                else if (name == L"sp-name") tone.spName = text;
                else if (name == L"price" && !text.empty()) tone.price = std::wcstod(text.c_str(), nullptr);
                else if (name == L"tone-valid-day" && !text.empty()) tone.validDay = text;
                else if (name == L"update-time" && !text.empty()) tone.updateTime = text;
                else if (name == L"download-time" && !text.empty()) tone.downloadTime = ContactInt(text.c_str());
                else if (name == L"tone-valid" && !text.empty()) tone.valid = text == L"0" ? 1 : 0;
            }
        }
    }
    // ContactAttr gives a null pointer for a missing attribute, which keeps "not sent" apart from
    // "sent empty": only the former leaves the old value.
    if (const CXmlElement* pr = ChildElement(entry, L"pr")) {
        if (const wchar_t* b = ContactAttr(pr, L"b")) {
            if (c.SetBasicPresence(ContactInt(b))) bits |= ContactChangeDisplay;
        }
        if (const wchar_t* d = ContactAttr(pr, L"d")) {
            if (presence.SetDescription(d)) bits |= ContactChangeDisplay;
        }
        if (const wchar_t* dt = ContactAttr(pr, L"dt")) {
            presence.m_clientType = CContactPresence::ClientTypeFromText(dt);
            bits |= ContactChangeDisplay;
        }
        if (const wchar_t* caps = ContactAttr(pr, L"c")) {
            // Starts from 0, so the capabilities sent replace the former ones and do not add to
            // them.
            int32_t flags = 0;
            AddCapabilityFlags(caps, flags);
            presence.m_capabilities = flags;
        }
        if (const CXmlElement* es = ChildElement(pr, L"es")) {
            for (const CXmlNode* node = es->FirstChild(L"e"); node; node = node->NextSibling(L"e")) {
                const CXmlElement* e = node->ToElement();
                const std::wstring type = ContactText(ContactAttr(e, L"t"));
                if (!e) continue;
                if (type == L"multi-client") {
                    const std::wstring text = TextOf(e);
                    if (text != c.m_multiClient) {
                        c.m_multiClient = text;
                        bits |= ContactChangeMultiClient;
                    }
                } else if (type == L"PCGame") {
                    // The bit is set when old games are dropped or when a new text arrives. An
                    // empty text for a contact without games therefore reports nothing.
                    if (!presence.m_games.empty()) bits |= ContactChangePcGame;
                    presence.m_games.clear();
                    const std::wstring text = TextOf(e);
                    if (!text.empty()) {
                        // The element's text is itself an XML document. Its own try block keeps a
                        // bad game text from discarding the rest of the entry and of the notice.
                        zqsys::xml::CXmlDocument inner;
                        try {
                            inner.Parse(text);
                            AppendGames(ChildElement(ChildElement(&inner, L"pp"), L"gs"), presence.m_games);
                        } catch (const zqsys::zq_exception&) {
                            // A game text that is not XML gives no games.
                        }
                        bits |= ContactChangePcGame;
                    }
                }
            }
        }
        // Here the content comes as child elements and not as embedded text. It is read after
        // "es", so a PCGame given in both places ends with the games of this one.
        if (const CXmlElement* es2 = ChildElement(pr, L"es2")) {
            for (const CXmlNode* node = es2->FirstChild(L"e"); node; node = node->NextSibling(L"e")) {
                const CXmlElement* e = node->ToElement();
                const std::wstring type = ContactText(ContactAttr(e, L"t"));
                if (!e) continue;
                if (type == L"PCMusic") {
                    if (const CXmlElement* i = ChildElement(e, L"i")) {
                        // The music record is created on first use, so it may be null for a
                        // contact that never sent any.
                        if (!presence.m_music) presence.m_music = std::make_shared<TPcMusic>();
                        const std::wstring d = ContactText(ContactAttr(i, L"d"));
                        const std::wstring pValue = ContactText(ContactAttr(i, L"p"));
                        // Only p decides whether the music changed; d is stored together with a
                        // new p.
                        if (pValue != presence.m_music->p) {
                            presence.m_music->d = d;
                            presence.m_music->p = pValue;
                            bits |= ContactChangePcMusic;
                        }
                    } else if (presence.m_music && !presence.m_music->p.empty()) {
                        // An entry without an "i" element ends the music. The test for a non-empty
                        // p lets this be reported once and not again with every later entry.
                        presence.m_music->d.clear();
                        presence.m_music->p.clear();
                        bits |= ContactChangePcMusic;
                    }
                } else if (type == L"PCGame") {
                    if (!presence.m_games.empty()) bits |= ContactChangePcGame;
                    presence.m_games.clear();
                    if (const CXmlElement* gs = ChildElement(ChildElement(e, L"i"), L"gs")) {
                        AppendGames(gs, presence.m_games);
                        bits |= ContactChangePcGame;
                    }
                }
            }
        }
    }
    return bits;
}

// Decides whether a contact that is now at 400 is announced as coming online. It looks only at the
// present state; that the contact was not online before is checked by OnPresenceEvent.
bool CContactManagerImpl::NotifyOnline(const CContact& contact) const {
    const CContactPresence& presence = contact.GetPresence();
    // A contact whose update counter is still 0 or 1 is not announced, even at 400.
    if (presence.GetUpdateCounter() <= 1 || presence.GetBasicValue() != 400) return false;
    const int32_t own = m_owner->GetAccountManager()->GetUserManager().GetUser()->m_presence.GetBasicValue();
    // The user's own state counts too: at 0, 600 or 800 no contact is announced.
    if (own == 0 || own == 600 || own == 800) return false;
    if (contact.m_relationStatus != 1 || collection.IsBlocked(contact)) return false;
    // 0 stands when no configuration is loaded and lets every contact through that passed the
    // tests above. 1 silences all, and 2 admits only contacts marked with m_onlineNotify.
    int32_t setting = 0;
    CConfigurationManager* configuration = m_owner->GetConfigurationManager();
    if (configuration && configuration->HasSet()) setting = configuration->GetSet().user.OnlineNotify;
    if (setting == 1) return false;
    if (setting == 2 && !contact.m_onlineNotify) return false;
    return contact.GetKind() != CContact::KindChatFriend;
}

// Takes one tick off each running SMS-online duration and reports the contacts whose time has just
// run out. The signal waits until the loop is over, so listeners do not run in the middle of the
// walk.
void CContactManagerImpl::OnPresenceTimer() {
    ContactInfoChanges changes;
    for (const CContactPtr& contact : collection.GetContacts()) {
        CContactPresence& presence = contact->GetPresence();
        // Contacts at 0 are passed over, so an expiry is reported once and not at every later
        // tick.
        if (presence.GetSmsOnlineDuration() <= 0) continue;
        // A rest of 25 s goes to 15 s, then 5 s, and on the third tick would be -5 s, which the
        // next line raises to 0.
        int64_t rest = presence.GetSmsOnlineDuration() - kPresenceTickUs;
        if (rest < 0) rest = 0;
        bool changed = false;
        presence.SetSmsOnlineDuration(rest, changed);
        // A contact with a carrier status other than 0 runs out silently. For the others the
        // presence is reset only at basic value 0, so a contact that is online by other means
        // keeps its state.
        if (rest == 0 && contact->m_carrierStatus == 0) {
            if (presence.GetBasicValue() == 0) presence.Reset();
            changes.push_back(std::make_shared<CContactInfoChanged>(ContactChangeDisplay, contact, false));
        }
    }
    RaiseChanged(changes);
}

// Without a sign-in nothing is written, and the cache stays as it was last saved.
void CContactManagerImpl::OnCacheTimer() {
    if (IsSignedIn()) SaveContactsInfoCache();
}

// Sets every contact with a basic value above 0 to -1 and reports them as one batch. Contacts at 0
// or below are left out, so a second call in a row finds nothing to report.
void CContactManagerImpl::SetAllContactsOffline() {
    ContactInfoChanges changes;
    for (const CContactPtr& contact : collection.GetContacts()) {
        if (contact->GetPresence().GetBasicValue() <= 0) continue;
        contact->SetBasicPresence(-1);
        changes.push_back(std::make_shared<CContactInfoChanged>(ContactChangeDisplay, contact, false));
    }
    RaiseChanged(changes);
}

}  // namespace zqbiz
