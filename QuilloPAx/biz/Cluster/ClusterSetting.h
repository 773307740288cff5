// The settings window of one group: the group's data and the user's own settings in it, which any member may
// change (group nickname, how messages and SMS reach the user); owners and administrators also change the group's
// name, bulletin, introduction, category, join policy, searchability and portrait. OK checks the name, saves and
// closes; Apply saves; Cancel closes. Kept by CClusterSettingController, one per group. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuilloPAx/UI/GroupPageParts.h"

#include <zqlib/ZqTypes.h>

namespace ATL {
class CImage;
}
class cluster_setting_page;
struct _ZqPGroupCategoryList;

// The settings window's buttons: OK (105), Cancel (106) and Apply (107).
class CClusterSettingEvent : public ns_quillo_ui::ievent_callback {
public:
    static constexpr int kLargestSide = 120;
    static constexpr int kSmallestSide = 40;

    // The identity and the group's "members may invite" as read when the window was filled.
    CClusterSettingEvent(cluster_setting_page* page, int32_t groupId, uint8_t identity, uint8_t mayInvite);

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // Sends the user's own settings; for owners and administrators also the chosen portrait and the group's.
    void Save();
    // Uploads the picture at the path as the group's portrait (an empty path: nothing, true).
    bool SavePortait(const std::wstring& path);
    const std::vector<uint8_t>& UploadedPortrait() const { return m_portrait; }

    static void ZqAsyncCallback(_ZqAsyncArgs args);
    // The options word of a group's settings: byte 0 the join policy, byte 1 "members may invite", byte 2
    // searchable (1 or 0).
    static uint32_t PackOptions(uint8_t joinPolicy, uint8_t mayInvite, bool searchable);

private:
    std::vector<uint8_t> m_portrait;
    cluster_setting_page* m_page;
    int32_t m_groupId;
    uint8_t m_identity;
    uint8_t m_mayInvite;
};

class CClusterSetting {
public:
    CClusterSetting();
    ~CClusterSetting();
    CClusterSetting(const CClusterSetting&) = delete;
    CClusterSetting& operator=(const CClusterSetting&) = delete;

    // Fills and shows the window; false (no window) without the group's or the user's record.
    bool Init(int32_t groupId);
    void BringToFront();
    // Destroys the window (its end then reaches the controller).
    void Close();
    // The category and sub-category names of a category code in the list: a category's own code gives its name
    // and "其他"; a later match wins; none (empty names) without a list or a match.
    static std::pair<std::wstring, std::wstring> FindCategoryNames(const _ZqPGroupCategoryList* list,
                                                                   const std::wstring& code);
    static std::wstring FormatCreateDate(const _ZqDateTime& created);
    // Whole days since the creation date (from one second past its midnight, local time) + "天"; 0 for a date
    // after now.
    static std::wstring FormatAgeInDays(const _ZqDateTime& created);

    cluster_setting_page* GetPage() const { return m_page.get(); }
    CClusterSettingEvent* GetEvent() const { return m_event.get(); }

private:
    std::unique_ptr<cluster_setting_page> m_page;
    std::unique_ptr<CClusterSettingEvent> m_event;
    std::shared_ptr<ATL::CImage> m_portrait;
    group_pages::window_watch m_watch;
};
