// The shared texts of the dialogs (see SharedTexts.h).
#include "SharedTexts.h"

// Defines each dialog text once as a wide-character array that lives as long as the process. A
// const array at namespace scope has internal linkage in C++, so the include above must stay: the
// header's extern declarations let other files link to these. The literals hold no format
// placeholders, so a number inside one is fixed wording. The characters stand directly in the
// source, which must be kept and compiled in an encoding that holds them.
const wchar_t kTextProductName[] = L"Quillo企业版";
const wchar_t kTextWarning[] = L"警告";
const wchar_t kTextNotice[] = L"提示";
const wchar_t kTextDefaultGroup[] = L"联系人";
const wchar_t kTextStrangers[] = L"陌生人";
const wchar_t kTextBlockList[] = L"黑名单";
const wchar_t kTextAcceptInvitation[] = L"接受邀请";

const wchar_t kTextEnterMobile[] = L"请输入对方的手机号！";
const wchar_t kTextWrongMobile[] = L"错误的手机号码。";
const wchar_t kTextEnterServiceNumber[] = L"请输入对方的Quillo号！";
const wchar_t kTextEnterYourName[] = L"请输入您的名称。";
const wchar_t kTextAlreadyFriend[] = L"您所要添加的好友已在您的好友中。";
const wchar_t kTextAddFriendLimited[] = L"添加好友次数达到限制或者添加好友被阻止";
const wchar_t kTextTooManyFriends[] = L"超过最大可添加好友数目";
const wchar_t kTextNumberNotExist[] = L"您输入的号码不存在!";
const wchar_t kTextForbiddenWords[] = L"输入包含敏感词!";
const wchar_t kTextNotSubscribed[] = L"对不起，您所添加的用户没有开通Quillo业务";
const wchar_t kTextFriendDataFailed[] = L"获取好友数据失败";
const wchar_t kTextAddedAsMobileFriend[] = L"该用户未开通Quillo，将添加为手机好友。";
const wchar_t kTextEnterGroupName[] = L"请输入组名称。";
// The refusal shown for a name equal to a default group's, not such a name itself;
// kTextDefaultGroup holds one.
const wchar_t kTextDefaultGroupName[] = L"不能添加和系统默认组名称相同的组。";
const wchar_t kTextGroupNameExists[] = L"已有相同名称的组。";
const wchar_t kTextGroupNameTooLong[] = L"组名长度超过限制。";
const wchar_t kTextTooManyGroups[] = L"已达到最大组数。";
const wchar_t kTextConfirmDeleteGroup[] = L"确认删除该组吗？";

const wchar_t kTextWrongInput[] = L"输入有误，请重新输入！";
const wchar_t kTextClusterNotExist[] = L"群组不存在！";
// The limit of two is part of the wording here and in kTextMemberOwnsTwoClusters, so a new limit
// means editing both.
const wchar_t kTextOwnsTwoClusters[] = L"您目前已经是2个群的超级管理员，无法再继续创建群。";
const wchar_t kTextCreateLimitToday[] = L"今天您已经超过创建群次数的上限！";
const wchar_t kTextLevelTooLow[] = L"您不是运营商的用户，级别不够，无法创建群组！";
const wchar_t kTextMemberOwnsTwoClusters[] =
    L"由于您指定的用户目前已经拥有两个群组，无法再指定，请重新选择其他成员指定！";
const wchar_t kTextJoinNeedsVerification[] = L"注: 需要身份验证才能加入该群组";
const wchar_t kTextYes[] = L"是";
const wchar_t kTextNo[] = L"否";
const wchar_t kTextRefuseAll[] = L"全部拒绝";
const wchar_t kTextMemberMayHaveLeft[] = L"此用户可能已经退出了该群！";
const wchar_t kTextClusterRefusesAll[] = L"该群设置为拒绝所有加入申请，您不能加入！";
const wchar_t kTextReapplyLimitToday[] = L"超过当天重新申请次数！";
const wchar_t kTextClusterFull[] = L"您要加入的群组人数已经达到上限！";
const wchar_t kTextJoinedTooMany[] = L"您已经达到了加入群数量的上限值！";
const wchar_t kTextAlreadyMember[] = L"您已经是该群组成员！";
const wchar_t kTextClusterFrozen[] = L"高级群处于冻结期！";
const wchar_t kTextClusterDisabled[] = L"群组状态是禁用状态！";
const wchar_t kTextPleaseChoose[] = L"-请选择-";
const wchar_t kTextSearchFetching[] = L"搜索结果正在获取中！";
// The counts 0 and 1 here and 60 below are literal; another count needs a text of its own.
const wchar_t kTextSearchNone[] = L"搜索结果中符合你的条件共0个！";
const wchar_t kTextSearchOne[] = L"搜索结果中符合你的条件共1个！";
const wchar_t kTextSearchOver60[] = L"搜索结果中符合你的条件超过60个！";
const wchar_t kTextNotAdministrator[] = L"用户不是管理员！";
const wchar_t kTextApprovalFailed[] = L"管理员审批用户失败！";
