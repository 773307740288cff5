// Lookups of groups and members by local id and URI, the group conversations (opened and closed through the
// conversation manager) and a chat message sent into a group.
#include <sstream>

#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"

namespace zqbiz {

int32_t WStringToInt(const std::wstring& text) {
    std::wistringstream in(text);
    int32_t value = 0;
    if (!(in >> value)) return 0;
    return value;
}

CPGroupMemberPtr CPGroupManagerImpl::FindOrCreateMember(int32_t groupLocalId, const std::wstring& uri) {
    const CPersonalGroupPtr group = FindGroupById(groupLocalId);
    if (!group) return nullptr;
    if (CPGroupMemberPtr member = group->FindMemberByUri(uri)) return member;
    auto member = std::make_shared<CPGroupMember>(groupLocalId);
    member->uri.Assign(uri);
    AddMember(group, member);
    return member;
}

void CPGroupManagerImpl::OpenGroupConversations(const PersonalGroups& list) {
    CConversationManager& conversations = m_owner->GetAccountManager()->GetConversationManager();
    for (const CPersonalGroupPtr& group : list) {
        if (!IsLoggedIn()) return;
        if (group) conversations.OpenGroupConversation(group);
    }
}

void CPGroupManagerImpl::CloseGroupConversation(const CPersonalGroupPtr& group) {
    if (!group) return;
    CConversationManager& conversations = m_owner->GetAccountManager()->GetConversationManager();
    if (const CImConversationPtr conversation = conversations.FindDialogByTarget(group->Uri().GetText())) {
        conversations.CloseConversation(false, conversation);
    }
}

bool CPGroupManagerImpl::SendGroupImMessage(int32_t groupLocalId, const std::wstring& text, int32_t contentType) {
    const CPersonalGroupPtr group = FindGroupById(groupLocalId);
    if (!group) return false;
    CConversationManager& conversations = m_owner->GetAccountManager()->GetConversationManager();
    CImConversationPtr conversation = conversations.FindDialogByTarget(group->Uri().GetText());
    // A member who is signed in and has no conversation for the group yet gets it opened for this message.
    if (!conversation && IsLoggedIn() && group->IsMember()) conversation = conversations.OpenGroupConversation(group);
    const CImDialogPtr dialog = conversation ? conversation->GetFirstDialog() : nullptr;
    // A closed dialog would drop the message.
    if (!dialog || dialog->status == DialogClosed) return false;
    dialog->richText = contentType;
    const CImMessagePtr message = conversations.SendImMessage(dialog, text, contentType, 0);
    if (!message) return false;
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
    return true;
}

}  // namespace zqbiz
