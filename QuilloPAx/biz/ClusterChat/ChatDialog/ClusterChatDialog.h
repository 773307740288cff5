// Biz::ClusterChatDialog: the logic of one group chat window. It owns the page, its event sink and its data; the
// input leaves as a group message, or, in SMS mode and for the group's owner, as an SMS to the members; received
// messages and send failures are written into the output. A send the core refuses keeps the input. The group chat
// controller makes one per group. UI thread only.
#pragma once

#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/group_chat_page.h"

#include <cstdint>
#include <memory>
#include <string>

#include <zqlib/ZqSms.h>
#include <zqlib/ZqTypes.h>

namespace Biz {

class ClusterChatData;
class ClusterChatEvent;

class ClusterChatDialog {
public:
    static constexpr int kInputLimit = 400;
    static constexpr int kSmsLimit = 180;
    // The service's code of a group SMS past the day's limit.
    static constexpr int32_t kDailyLimitCode = 32052486;

    ClusterChatDialog();
    ~ClusterChatDialog();
    ClusterChatDialog(const ClusterChatDialog&) = delete;
    ClusterChatDialog& operator=(const ClusterChatDialog&) = delete;

    // Builds the window (minimised when asked) and fills it; false when the layout cannot be built.
    bool Create(int32_t groupId, bool startMinimised);

    // Sends the input; true when the core took it. A refused send keeps the input as it was.
    bool SendMsg();
    void ShowReceivedMessage(const MsgValue::PGroupMessageReceived& message);
    void ShowSendFailed(const MsgValue::PGroupMessageSendFailed& failure);
    // Sets SMS mode to the value (the switch follows).
    void SetSmsMode(bool on);
    void UpdateInputMode();
    void UpdateCounter();
    // Sends the text to the user's own phone; the completion writes the outcome.
    void SendSmsToSelf(const std::wstring& text);
    void SetTitle(const std::wstring& text);
    void SetBulletinText(const std::wstring& text);
    void Invite();
    void OpenSettings();
    // Sends the notice's text as the bulletin when a manager changed it.
    void SaveNotice();
    void OpenFontDialog();
    void CloseWindow();
    bool IsMinimized() const;

    int32_t GetGroupId() const { return m_groupId; }
    const std::wstring& GetLastSmsText() const { return m_lastSms; }
    ClusterChatData* GetData() const { return m_data.get(); }
    group_chat_page* GetPage() const { return m_page.get(); }
    ClusterChatEvent* GetEvent() const { return m_event.get(); }
    HWND GetWindowHandle() const;
    const std::wstring& GetWebsiteUrl() const;

    static void OnGroupSmsResult(_ZqAsyncArgs args);

private:
    // A line at the end of the output in 宋体 of that size and colour.
    void AppendNotice(const std::wstring& text, int points, COLORREF colour);
    static void OnSmsToSelfResult(_ZqAsyncArgs args, _ZqSendSmsOut out);

    std::unique_ptr<group_chat_page> m_page;
    std::unique_ptr<ClusterChatEvent> m_event;
    std::unique_ptr<ClusterChatData> m_data;
    int32_t m_groupId = 0;
    std::wstring m_lastSms;
};

}  // namespace Biz
