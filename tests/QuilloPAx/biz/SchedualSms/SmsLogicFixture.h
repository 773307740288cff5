// The fixture of the SMS logic tests: the SMS world on the fake core with its scheduled-SMS store, message boxes
// answered and noted, and helpers that reach the receiver tree of either window and click it as a user does.
#pragma once

#include <zqlib/ZqSms.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/SchedualSms/group_sendmsg_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_main_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_manager_page.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/biz/SchedualSms/SmsTexts.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_controller.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_manager.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_page.h"
#include "tests/QuilloPAx/UI/SmsHistory/SmsPageTest.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsWorld.h"
#include "tests/support/HostClockAt.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/fakezq/FakeZqSchedule.h"

namespace quillo::test {

class SmsLogic : public SmsPages {
protected:
    void SetUp() override {
        SmsPages::SetUp();
        CConfigManager::CloseUserConfigForTest();
        FillSmsCore(core, link);
        contextsBefore = Util::AsyncContexts::Count();
        AnswerBoxes(2);
    }
    void TearDown() override {
        qwin32::SetMenuTrackHandler(nullptr);
        schedual_sms_controller::DestroyInstance();
        schedual_sms_page::DestroyInstance();
        schedual_sms_manager::DestroyInstance();
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        Settle();
        EXPECT_EQ(Util::AsyncContexts::Count(), contextsBefore);
        qquilloui::SetModalHook(nullptr);
        CContactController::Instance().Clear();
        CConfigManager::Instance().Clear();
        if (tz) {
            Util::SetHostClock(nullptr);
            tz.reset();
            tzset();
        }
        SmsPages::TearDown();
    }
    // The host clock stands at 10 May 2026 10:02 and the seconds given, in Shanghai.
    void FixClock(int second) {
        tz.emplace("TZ", "Asia/Shanghai");
        tzset();
        SetHostClockAt(2026, 5, 10, 10, 2, second);
    }
    // Answers the message boxes with OK (2) or Cancel (3), noting each box's text.
    void AnswerBoxes(int button) {
        qquilloui::SetModalHook([this, button](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxTexts.push_back(box->get_root()->find_child(4)->get_text());
            Click(box->get_root()->find_child(button));
        });
    }

    // The receiver tree of the open wizard or group-SMS page.
    static ns_quillo_ui::itree* TreeOf(ns_quillo_ui::icontrol* control) { return control ? control->get_tree() : nullptr; }
    static std::vector<std::wstring> Texts(ns_quillo_ui::itree* tree, HTREEITEM parent) {
        std::vector<std::wstring> texts;
        for (HTREEITEM node = tree->get_child(parent); node; node = tree->get_next_sibling(node))
            texts.push_back(tree->get_item_text(node));
        return texts;
    }
    static HTREEITEM Node(ns_quillo_ui::itree* tree, const std::wstring& text, HTREEITEM parent = TVI_ROOT) {
        for (HTREEITEM node = tree->get_child(parent); node; node = tree->get_next_sibling(node))
            if (tree->get_item_text(node) == text) return node;
        return nullptr;
    }
    // A contact's item under a group node (or at the root).
    static HTREEITEM Item(ns_quillo_ui::itree* tree, const std::wstring& group, const std::wstring& name) {
        HTREEITEM parent = group.empty() ? TVI_ROOT : Node(tree, group);
        return parent ? Node(tree, name, parent) : nullptr;
    }
    // A click on an item's check box: the change, then the click's end.
    static void Tick(ns_quillo_ui::itree* tree, HTREEITEM node, int state = 1) {
        ASSERT_TRUE(node);
        tree->set_check(node, state, 1);
        tree->get_control()->get_event_source()->fire(ns_quillo_ui::kEventTreeCheckClickEnd,
                                                      reinterpret_cast<WPARAM>(node), state);
    }
    static _ZqAsyncArgs Args(intptr_t context, int32_t result) { return _ZqAsyncArgs{1, context, result}; }

    std::vector<std::wstring> Lines(const std::wstring& prefix) const {
        std::vector<std::wstring> out;
        for (const auto& line : core.Lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    FakeZqCore core;
    FakeCoreLink link;
    FakeScheduleSms schedule;
    std::vector<std::wstring> boxTexts;
    size_t contextsBefore = 0;
    std::optional<ScopedEnv> tz;
};

}  // namespace quillo::test
