// What the personal-group exports share: finding groups and members by handle, the numbers read from group
// texts, and the filling of the group, search and member records (texts copied through the record's builder or,
// for records that live during a callback only, pointing at values that outlive the call). Host thread only.
#pragma once

#include <cstdint>
#include <string>

#include "zqlib/ZqPGroup.h"
#include "zqlib/biz/contact/ContactCollection.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace zqapi {

inline zqbiz::CPGroupManager& PGroups(zqbiz::CAccountManager& manager) { return manager.GetPGroupManager(); }

// The group a handle names; null for 0 and for a handle naming none.
inline zqbiz::CPersonalGroupPtr GroupOf(zqbiz::CAccountManager& manager, int32_t group) {
    return group != 0 ? PGroups(manager).FindGroupById(group) : nullptr;
}

// The member a handle names in any of the user's groups; null for 0 and for a handle naming none.
inline zqbiz::CPGroupMemberPtr MemberOf(zqbiz::CAccountManager& manager, int32_t member) {
    return member != 0 ? PGroups(manager).FindMemberById(member) : nullptr;
}

// An unsigned decimal that is the whole text; 0 when it is none or does not fit 32 bits.
inline uint32_t ReadUnsigned(const std::wstring& text) {
    if (text.empty() || text.size() > 10) return 0;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// The group number: the number part of a group address ("sip:PG<number>@...").
inline uint32_t GroupNumber(const zqbiz::CParticipant& group) { return ReadUnsigned(group.Uri().GetNumber()); }

inline _ZqDateTime LocalTime(const zqsys::TimeValue& time) {
    return time.IsEmpty() ? _ZqDateTime{} : zqsys::GetLocalTime(time);
}

// Fills one search entry; copy turns a text into the pointer the record holds.
template <typename Copy>
void FillGroupInfo(_ZqPGroupInfo& out, const zqbiz::CPersonalGroup& g, Copy&& copy) {
    out.number = GroupNumber(g);
    out.name = copy(g.GetName());
    out.category = copy(g.category);
    out.tags = copy(g.tags);
    out.activity = ReadUnsigned(g.activity);
    out.validType = g.joinApprovalType;
    out.currentMemberCount = g.currentMemberCount;
    out.limitMemberCount = g.memberLimit;
    out.uri = copy(g.Uri().GetText());
    out.introduce = copy(g.introduce);
    out.portraitUrl = copy(g.portraitDownloadUrl);
}

template <typename B>
void FillGroupDetail(B& builder, _ZqPGroupDetail& out, const zqbiz::CPersonalGroup& g) {
    out.groupHandle = g.localId;
    out.number = GroupNumber(g);
    out.uri = builder.Text(g.Uri().GetText());
    out.name = builder.Text(g.GetName());
    out.category = builder.Text(g.category);
    out.tags = builder.Text(g.tags);
    out.introduce = builder.Text(g.introduce);
    out.bulletin = builder.Text(g.bulletin);
    out.portraitCrc = g.portraitCrc;
    out.currentMemberCount = g.currentMemberCount;
    // The count of members online, as the group chat's caption shows it.
    out.knownMemberCount = g.onlineMemberCount;
    out.limitMemberCount = g.memberLimit;
    out.activity = ReadUnsigned(g.activity);
    out.rank = ReadUnsigned(g.rank);
    out.groupType = static_cast<uint8_t>(g.groupType);
    out.identity = g.identity;
    out.validType = g.joinApprovalType;
    out.enableMemberInvited = g.membersMayInvite;
    out.searchable = g.searchable ? 1 : 0;
    out.createTime = LocalTime(g.createTime);
}

// One member: the contact (or known stranger) with the member's address gives the contact id and display name.
template <typename B>
void FillMember(B& builder, _ZqPGroupMember& out, const zqbiz::CPGroupMember& m,
                const zqbiz::CContactCollection& contacts) {
    const std::wstring& uri = m.uri.GetText();
    zqbiz::CContactPtr contact = contacts.FindContactByUri(uri);
    if (!contact) contact = contacts.FindStranger(uri);
    out.groupHandle = m.groupLocalId;
    out.memberHandle = m.localId;
    out.contactId = contact ? contact->m_contactId : 0;
    out.userId = builder.Text(m.userId);
    out.sid = builder.Text(m.uri.GetNumber());
    out.uri = builder.Text(uri);
    out.nickname = builder.Text(m.nickname);
    out.ovtNickname = builder.Text(m.platformNickname);
    out.displayName = builder.Text(contact ? contact->GetLocalName() : m.displayName);
    out.hasServiceId = m.t6svcid > 0 ? 1 : 0;
    out.stateFlag = m.online ? 1 : 0;
    out.identity = m.identity;
}

}  // namespace zqapi
