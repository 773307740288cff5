// The chat windows' profile values, each declared once with its default. All live in the current user's profile
// (CConfigManager::GetCurUserConfig; before a sign-in its in-memory one). UI thread only.
#pragma once

namespace ChatSettings {

// "SendMsgHotKey" of "Conversation", as the container sets it: 2 Ctrl+Enter sends, any other value Enter (the
// editor decides which key is a send request). Read at every key, so a change by the container holds at once.
inline constexpr const wchar_t* kConversationSection = L"Conversation";
inline constexpr const wchar_t* kSendMsgHotKey = L"SendMsgHotKey";
inline constexpr int kSendMsgHotKeyDefault = 1;
inline constexpr int kHotKeyEnter = 1;
inline constexpr int kHotKeyCtrlEnter = 2;

// Per user: show received text in the user's own input font (1 on), written when the user switches it.
inline constexpr const wchar_t* kSameFontSection = L"ChatDialogSameFont";
inline constexpr const wchar_t* kIsSameFont = L"IsSameFont";
inline constexpr int kIsSameFontDefault = 0;

// Per user: the same option for the group chats, kept apart.
inline constexpr const wchar_t* kClusterSameFontSection = L"ClusterChatSameFont";

// Per user: the last chat window's placement, saved when a window goes. Each key defaults to -1 (none saved);
// a record is used only when all seven are present.
inline constexpr const wchar_t* kLayoutSection = L"LayoutInfo";
inline constexpr const wchar_t* kLayoutWidth = L"Width";
inline constexpr const wchar_t* kLayoutHeight = L"Hight";
inline constexpr const wchar_t* kLayoutBarPos = L"Bar_pos";
inline constexpr const wchar_t* kLayoutShowLeftPanel = L"Show_left_panel";
inline constexpr const wchar_t* kLayoutIsMaximum = L"Is_maximum";
inline constexpr const wchar_t* kLayoutLeft = L"left_";
inline constexpr const wchar_t* kLayoutTop = L"top_";
inline constexpr int kLayoutDefault = -1;

// Per user: the input editor's font, saved when a window goes.
inline constexpr const wchar_t* kFontSection = L"ChatDialogFont";
inline constexpr const wchar_t* kFontFace = L"szFaceName";
inline constexpr const wchar_t* kFontFaceDefault = L"Tahoma";
inline constexpr const wchar_t* kFontSize = L"nFontSize";  // twips
inline constexpr int kFontSizeDefault = 210;
inline constexpr const wchar_t* kFontEffects = L"dwEffect";   // unsigned decimal
inline constexpr const wchar_t* kFontColour = L"colText";     // unsigned decimal COLORREF
inline constexpr const wchar_t* kFontUnderline = L"underLine";  // "0" or "1"
inline constexpr const wchar_t* kFontNumberDefault = L"0";
// Per user: the group chats' input font, the same keys in their own section.
inline constexpr const wchar_t* kClusterFontSection = L"ClusterDialogFont";
// A stored face of this many characters or more is refused (the record's face holds 31 and the terminator).
inline constexpr int kFaceChars = 32;

}  // namespace ChatSettings
