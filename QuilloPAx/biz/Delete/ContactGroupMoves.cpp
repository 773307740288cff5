/*
 * Starts a copy, move or removal in the core and returns without waiting for it. A refused start
 * warns at once through the return code; a later failure warns from the completion callback with
 * the same text. Success shows nothing here.
 */
#include "QuilloPAx/biz/Delete/ContactGroupMoves.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include <zqlib/ZqContacts.h>

namespace {

void Warn(const wchar_t* text) { ShowWarningMsgBox(Util::GetVisibleMainWindow(), text, L"提示"); }

// The text is a template argument, so each operation gets its own plain function to pass as a
// callback and needs no context to find its message.
template <const wchar_t* const* Text>
void ZQ_CALL Completed(_ZqAsyncArgs args) {
    if (args.result != 0) Warn(*Text);
}

const wchar_t* const kCopyFailed = L"复制联系人失败!";
const wchar_t* const kMoveFailed = L"移动联系人失败!";
const wchar_t* const kRemoveFailed = L"从该组删除联系人失败!";

// The context stays 0 because Completed reads just the result.
_ZqAsyncArgs Args() { return _ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}; }

}  // namespace

void CopyContactToGroup(const TreeItem& entry, int32_t targetGroup) {
    if (ZqCopyContactToGroup(Args(), TreeItemContactId(entry), targetGroup, &Completed<&kCopyFailed>) != 0)
        Warn(kCopyFailed);
}

void MoveContactToGroup(const TreeItem& entry, int32_t targetGroup) {
    if (ZqMoveContactToGroup(Args(), TreeItemContactId(entry), TreeItemGroupId(entry), targetGroup,
                             &Completed<&kMoveFailed>) != 0)
        Warn(kMoveFailed);
}

void DeleteContactFromGroup(const TreeItem& entry, int32_t groupId) {
    if (ZqDeleteContactFromGroup(Args(), TreeItemContactId(entry), groupId, &Completed<&kRemoveFailed>) != 0)
        Warn(kRemoveFailed);
}
