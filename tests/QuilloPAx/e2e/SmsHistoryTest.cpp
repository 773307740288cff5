// Scheduled SMS, group SMS and the message history as a user meets them: the client's windows driven as a user
// drives them, over the real libzqlib.so signed in against the local service in this process. User A is the
// container's client; B is a second agent of the same library, signed in through its exports, where a flow needs
// a receiver. Message boxes are answered with OK and noted; each window's look is saved for review.
#include <gtest/gtest.h>

#include <commctrl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zqlib/zqlib.h>

#include <GifviewCtl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/UI/MessageHistory/history_export_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_folder_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_partition_page.h"
#include "QuilloPAx/UI/SchedualSms/group_sendmsg_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_main_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_manager_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_set_send_time_page.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "QuilloPAx/biz/MessageHistory/MessageHistoryManager.h"
#include "QuilloPAx/biz/MessageHistory/OldHistoryImport.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_controller.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_manager.h"
#include "QuilloPAx/biz/SchedualSms/SmsTexts.h"
#include "QuilloPAx/biz/SchedualSms/schedual_sms_page.h"
#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/support/ChildProgram.h"

namespace quillo::test {
namespace {

using Texts = std::vector<std::wstring>;

constexpr char kA[] = "100001";
constexpr char kB[] = "100002";
constexpr char kNoSms[] = "100008";
constexpr char kOffline[] = "100009";
constexpr uint32_t kTeam = 5001;  // 项目组: B owns it, A is a member

// The demo seed (A: 小明, B: 小红 online, 100004 a stranger) with two more online contacts of A, one awaiting A's
// request, one without presence whose carrier takes no SMS, one without presence on another carrier (offline), and
// B signing in without a code.
sim::TSimSeed Seed() {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    sim::TSimSeed seed = sim::LoadSeedFile(std::string(root ? root : ".") + "/sim/seed/demo.json");
    seed.users[1].verification.sso = "none";
    const std::pair<const char*, const char*> more[] = {{"100005", "小刚"}, {"100006", "小强"}, {"100007", "小丽"}};
    for (const auto& [id, name] : more) {
        sim::TSimContact c;
        c.userId = id;
        c.uri = std::string("sip:9") + (id + 1) + "@example.com;p=" + id;
        c.groups = {1};
        c.presence = 400;
        c.nickname = name;
        seed.users[0].contacts.push_back(c);
    }
    seed.users[0].contacts.back().relation = 0;  // 小丽 has not answered A's request yet
    sim::TSimContact noSms;
    noSms.userId = kNoSms;
    noSms.uri = "sip:900008@example.com;p=100008";
    noSms.groups = {1};
    noSms.nickname = "小芳";
    noSms.carrierStatus = 1;
    seed.users[0].contacts.push_back(noSms);
    sim::TSimContact offline;
    offline.userId = kOffline;
    offline.uri = "sip:900009@example.com;p=100009";
    offline.groups = {1};
    offline.nickname = "小军";
    offline.carrier = "CU";
    seed.users[0].contacts.push_back(offline);
    seed.personalGroups.push_back(SeedGroup(kTeam, "项目组", {{"100002", 1, "小红"}, {"100001", 3, "小明"}}));
    return seed;
}

std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// B's agent: the texts of the messages that reach it, and the ids of the files offered to it.
Texts g_bReceived, g_bOffers;
void ZQ_CALL OnBMessage(int32_t, _ZqMessageReceivedArgs args) { g_bReceived.emplace_back(args.text ? args.text : L""); }
void ZQ_CALL OnBFile(int32_t, _ZqFileTransferArgs args) {
    if (args.state == 5) g_bOffers.emplace_back(args.transferId ? args.transferId : L"");
}

class SmsHistoryE2e : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        folder = std::filesystem::temp_directory_path() / ("quillopax-e2e-sms-" + std::to_string(::getpid()));
        // Each test starts with A's history and files empty: the tests of one run share the process's home.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(Util::GetBaseDataFolder()) / kA, ec);
        const sim::TSimStartResult started = StartTestService(service, folder, Seed());
        ASSERT_EQ(started.code, 0) << started.message;
        AnswerBoxesWithFirstButton(boxes, onModal);
        client = std::make_unique<ClientUnderTest>(installDir.wstring());
        ASSERT_EQ(client->create, 0);
        client->SignIn(L"900001", L"demo-pass-1");
        ASSERT_TRUE(client->WaitForEvent(L"OnUserStateChange(1)"));
        agent = Login::Instance().GetAgent();
        // The contact list is loaded into the controller once the core has it.
        ASSERT_TRUE(ClientUnderTest::WaitFor([&] {
            ids = ContactIds();
            return ids.size() >= 6 && CContactController::Instance().FindContactInfo(ids["100006"]);
        }));
        // The presence of the contact whose carrier takes no SMS has come: SMS do not reach it.
        ASSERT_TRUE(ClientUnderTest::WaitFor([&] {
            auto c = CContactController::Instance().FindContactInfo(ids[kNoSms]);
            return c && !c->GetNickname().empty() && c->GetSmsReachable() == 0;
        }));
        // The contact on another carrier shows offline once its presence has come.
        ASSERT_TRUE(ClientUnderTest::WaitFor([&] {
            int32_t code = CBaseController::kNoStatus;
            CContactController::Instance().GetContactStatus(ids[kOffline], code);
            return code == kStatusOffline;
        }));
    }
    void TearDown() override {
        if (bAgent) {
            ZqLogout(bAgent);
            ClientUnderTest::WaitFor([&] { return !service.IsRegistered(kB); });
            ZqDeleteAgent(bAgent);
        }
        g_bReceived.clear();
        g_bOffers.clear();
        if (CMessageHistoryManager* m = CMessageHistoryManager::Current())
            if (m->window) factory->destroy_window(m->window, 1);
        schedual_sms_controller::DestroyInstance();
        schedual_sms_page::DestroyInstance();
        schedual_sms_manager::DestroyInstance();
        GetOldHistorySettings().tool.clear();
        client.reset();
        qquilloui::SetModalHook(nullptr);
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PaxUi::TearDown();
    }

    // The client's contact ids by user id.
    std::map<std::string, int32_t> ContactIds() const {
        std::map<std::string, int32_t> out;
        _ZqContactList* list = ZqQueryContactList(agent);
        if (!list) return out;
        for (int32_t i = 0; i < list->count; ++i) {
            const std::wstring user = list->items[i].userId ? list->items[i].userId : L"";
            out[std::string(user.begin(), user.end())] = static_cast<int32_t>(list->items[i].contactId);
        }
        ZqFreeContactList(list);
        return out;
    }
    // Signs B in as a second agent of the library.
    void SignInB() {
        bAgent = ZqCreateAgent();
        _ZqLogonIdentity identity{};
        identity.sid = L"900002";
        identity.idType = 1;
        wchar_t digest[50] = {};
        ZuEncryptPasswordV4(L"demo-pass-2", L"", _ZqMutableString{50, digest});
        identity.password = digest;
        identity.presence = 400;
        ASSERT_EQ(ZqAgentInit(bAgent, identity), 0);
        _ZqSessionEventHandlers handlers{};
        handlers.OnMessageReceived = OnBMessage;
        handlers.OnFileTransfer = OnBFile;
        ASSERT_EQ(ZqRegisterEventHandlers(bAgent, handlers), 0);
        ASSERT_EQ(ZqLogon(bAgent, 1, nullptr), 0);
        ASSERT_TRUE(ClientUnderTest::WaitFor([&] { return service.IsRegistered(kB); }));
    }
    // The contact menu's group SMS with B chosen.
    void OpenGroupSmsWithB() {
        std::vector<TreeItem> selection(1);
        selection[0].contact = CContactController::Instance().FindContactInfo(ids[kB]);
        CQuilloMain::Instance().OnMenuEvent(17, &selection, 0, 0);
        ASSERT_TRUE(WaitFor([] { return schedual_sms_page::Find() && schedual_sms_page::Find()->IsOpen(); }));
    }
    // Sends the text from the open group-SMS page, waits until it went out and closes the page.
    void SendFromPage(const wchar_t* text) {
        schedual_sms_page& page = *schedual_sms_page::Find();
        page.Page()->text_edit->set_text(text, 1);
        Click(page.Page()->send_button);
        ASSERT_TRUE(WaitForOutput(page, L"短信发送完毕!")) << Output(page);
        schedual_sms_page::DestroyInstance();
        Settle();
    }
    // A sends B the file "weekly-report.txt" from their chat, and B takes it whole into the path.
    void SendFileToB(const std::filesystem::path& taken) {
        static const bool gifview = [] {
            CoInitialize(nullptr);
            return DllRegisterServer() == S_OK;  // the transfer card's animated picture
        }();
        ASSERT_TRUE(gifview);
        ASSERT_TRUE(WaitFor([&] {
            auto b = CContactController::Instance().FindContactInfo(ids[kB]);
            return b && IsContactOnline(*b);
        }));
        ASSERT_TRUE(CQuilloMain::Instance().ComOpenChatDialog(L"900002", 1));
        const std::shared_ptr<Biz::CConversation> chat = Biz::CConversationController::Instance().Conversations().at(0);
        ASSERT_TRUE(WaitFor([&] { return chat->GetCurrentDialog() != 0; }));
        const std::filesystem::path report = folder / "weekly-report.txt";
        std::ofstream(report) << "本周完成三项";
        std::filesystem::create_directories(taken.parent_path());
        chat->GetChatDialog()->OpenFileTransfer(report.wstring());
        ASSERT_TRUE(WaitFor([] { return !g_bOffers.empty(); }));
        ASSERT_EQ(ZqAcceptFileReceiving(bAgent, g_bOffers[0].c_str(), taken.wstring().c_str(), 0), 0);
        ASSERT_TRUE(WaitFor([&] { return Bytes(taken) == "本周完成三项"; }));
    }
    // A click on a tree item's check box: the change, then the click's end.
    static void Tick(ns_quillo_ui::itree* tree, HTREEITEM node) {
        ASSERT_TRUE(node);
        tree->set_check(node, 1, 1);
        tree->get_control()->get_event_source()->fire(ns_quillo_ui::kEventTreeCheckClickEnd,
                                                      reinterpret_cast<WPARAM>(node), 1);
    }
    static HTREEITEM Node(ns_quillo_ui::itree* tree, const std::wstring& text) {
        for (HTREEITEM node = tree->get_child(TVI_ROOT); node; node = tree->get_next_sibling(node))
            if (tree->get_item_text(node) == text) return node;
        return nullptr;
    }
    // Whether an item of the tree, at any depth, shows the text.
    static bool Shows(ns_quillo_ui::itree* tree, const std::wstring& text, HTREEITEM parent = TVI_ROOT) {
        for (HTREEITEM node = tree->get_child(parent); node; node = tree->get_next_sibling(node))
            if (tree->get_item_text(node) == text || Shows(tree, text, node)) return true;
        return false;
    }
    static void Save(HWND window, const std::string& name) {
        InputScript::Pump();
        const char* output = std::getenv("QUILLO_TEST_OUTPUT");
        ASSERT_TRUE(output);
        std::filesystem::create_directories(output);
        EXPECT_TRUE(qwin32::GrabWindowToPng(window, std::string(output) + "/" + name + ".png"));
    }
    static bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }
    // A turn of the loop with the input clock moved on: posted messages and ended windows go.
    static void Settle() {
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1);
        InputScript::Pump();
    }
    // Tomorrow at the hour and minute, local time.
    static std::tm Tomorrow(int hour, int minute) {
        const std::time_t now = std::time(nullptr) + 24 * 3600;
        std::tm t{};
        localtime_r(&now, &t);
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = 0;
        return t;
    }
    // Local date and time fields of now moved by the minutes.
    static std::tm MinutesFromNow(int minutes) {
        const std::time_t at = std::time(nullptr) + minutes * 60;
        std::tm t{};
        localtime_r(&at, &t);
        return t;
    }
    // The group page's scheduled send at the local time. The tick is clicked as a user clicks it (once), so that the
    // date and time fields show.
    void ScheduleAt(schedual_sms_page& page, const std::tm& when) {
        if ((page.Page()->schedule_check->get_state() & ns_quillo_ui::kStateSelected) == 0) {
            Click(page.Page()->schedule_check);
            Settle();
        }
        EXPECT_TRUE(IsWindowVisible(page.Page()->date_picker));
        SetPickerDate(page.Page()->date_picker,
                      SchedualSmsTime::Fields{when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, 0, 0, 0});
        page.Page()->hour_box.edit()->set_text(std::to_wstring(when.tm_hour).c_str());
        page.Page()->minute_box.edit()->set_text(std::to_wstring(when.tm_min).c_str());
    }
    // The output box's text with plain line feeds.
    static std::wstring Output(schedual_sms_page& page) {
        CZqRichEdit& box = page.Page()->log_box;
        std::wstring shown(static_cast<size_t>(box.GetTextLengthEx()) + 1, L'\0');
        GetWindowTextW(box.m_hWnd, shown.data(), static_cast<int>(shown.size()));
        shown.resize(wcslen(shown.c_str()));
        shown.erase(std::remove(shown.begin(), shown.end(), L'\r'), shown.end());
        return shown;
    }
    // Waits until the output box holds the text.
    static bool WaitForOutput(schedual_sms_page& page, const std::wstring& text) {
        return WaitFor([&] { return Output(page).find(text) != std::wstring::npos; });
    }
    // The contact menu's scheduled SMS with the users selected; the wizard once it shows (null when it does not).
    schedual_sms_controller* OpenWizard(std::initializer_list<const char*> users) {
        std::vector<TreeItem> selection;
        for (const char* user : users) {
            TreeItem item;
            item.contact = CContactController::Instance().FindContactInfo(ids[user]);
            if (item.contact) selection.push_back(item);
        }
        CQuilloMain::Instance().OnMenuEvent(3, &selection, 0, 0);
        const bool shown =
            WaitFor([] { return schedual_sms_controller::Find() && schedual_sms_controller::Find()->MainPage(); });
        return shown ? schedual_sms_controller::Find() : nullptr;
    }
    // Waits until the window shows the category's newest page for n rows, its last row holding the text. The
    // history's worker stores messages as they come, so the window reads again until all are there; a page read
    // for an earlier count is told apart by its last row.
    static bool WaitForRows(CMessageHistoryManager& m, int64_t n, const std::wstring& last) {
        int turns = 0;
        return WaitFor([&] {
            if (m.row_count() < n && ++turns % 200 == 0) m.on_reload();
            const auto& rows = m.page_rows();
            return m.row_count() == n && rows.size() == static_cast<size_t>(std::min<int64_t>(n, 30)) &&
                   (n == 0 || rows.back().text.find(last) != std::wstring::npos);
        });
    }
    // Waits until the window counts n rows and shows the page of those rows from the first text to the last.
    static bool WaitForPage(CMessageHistoryManager& m, int64_t n, size_t rows, const std::wstring& first,
                            const std::wstring& last) {
        return WaitFor([&] {
            const auto& shown = m.page_rows();
            return m.row_count() == n && shown.size() == rows && !shown.empty() && shown.front().text == first &&
                   shown.back().text == last;
        });
    }
    // The texts of the page shown, for a failure's message.
    static std::wstring Shown(const CMessageHistoryManager& m) {
        std::wstring out;
        for (const HistoryRow& row : m.page_rows()) out += row.text + L" | ";
        return out;
    }
    static std::vector<int32_t> Ids(const SmsReceiverPicker& picker) {
        std::vector<int32_t> out;
        for (const auto& r : picker.Receivers()) out.push_back(r.id);
        return out;
    }

    std::filesystem::path folder;
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> client;
    int32_t agent = 0, bAgent = 0;
    std::map<std::string, int32_t> ids;
    Texts boxes;
    std::function<void(ns_quillo_ui::iwindow*)> onModal;
};

TEST_F(SmsHistoryE2e, AScheduledSmsIsSetFromTheContactMenuListedAndDeleted) {
    // The contact menu's scheduled SMS with B, C, the stranger, the pending contact, one SMS do not reach and the
    // offline one selected: only B and C are chosen, and the tree offers none of the others.
    ASSERT_TRUE(OpenWizard({kB, "100005", "100004", "100007", kNoSms, kOffline}));
    schedual_sms_controller& wizard = *schedual_sms_controller::Find();
    schedual_sms_main_page* page = wizard.MainPage();
    EXPECT_EQ(Ids(wizard.Picker()), (std::vector<int32_t>{ids[kB], ids["100005"]}));
    ns_quillo_ui::itree* receiverTree = page->select_page->contact_tree->get_tree();
    EXPECT_TRUE(Shows(receiverTree, L"小刚"));
    for (const wchar_t* absent : {L"小丽", L"小芳", L"小军"}) EXPECT_FALSE(Shows(receiverTree, absent)) << absent;
    Tick(page->select_page->contact_tree->get_tree(), Node(page->select_page->contact_tree->get_tree(), L"我自己"));
    Save(page->frame->get_hwnd(), "e2e-schedule-wizard");

    const auto next = [&] {
        Click(page->next_button);
        Settle();
    };
    next();
    ASSERT_EQ(page->step, 2);
    page->input_page->text_edit->set_text(L"明早十点半开会", 1);
    Settle();
    next();
    ASSERT_EQ(page->step, 3);
    const std::tm when = Tomorrow(10, 30);
    SetPickerDate(page->time_page->date_picker,
                  SchedualSmsTime::Fields{when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, 0, 0, 0});
    page->time_page->hour_box.edit()->set_text(L"10");
    page->time_page->minute_box.edit()->set_text(L"30");
    next();
    ASSERT_EQ(page->step, 4);
    page->op_page->select_option(7);  // send, then list the pending ones
    next();

    // The service keeps one SMS for B and C with A included; the manager lists it and the wizard is gone.
    ASSERT_TRUE(WaitFor([&] {
        schedual_sms_manager* m = schedual_sms_manager::Find();
        return m && m->IsWindowOpen() && m->Rows().size() == 1 && !schedual_sms_controller::Find();
    })) << (boxes.empty() ? L"" : boxes.back());
    EXPECT_TRUE(boxes.empty());
    const std::vector<sim::TSimScheduledSms> kept = service.ScheduledSms(kA);
    ASSERT_EQ(kept.size(), 1u);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M", &when);
    EXPECT_EQ(kept[0].sendTime.substr(0, 16), time);
    EXPECT_EQ(kept[0].content, "明早十点半开会");
    std::vector<std::string> receivers = kept[0].receivers;
    std::sort(receivers.begin(), receivers.end());
    EXPECT_EQ(receivers, (std::vector<std::string>{"sip:900001@example.com;p=100001", "sip:900002@example.com;p=100002",
                                                   "sip:900005@example.com;p=100005"}));
    schedual_sms_manager& manager = *schedual_sms_manager::Find();
    EXPECT_EQ(manager.Rows()[0].item.receivers, L"小红; 小刚; 小明");
    EXPECT_EQ(manager.Rows()[0].item.sendTime, std::wstring(time, time + std::strlen(time)));
    Save(manager.Page()->window->get_hwnd(), "e2e-schedule-manager");

    // Marked and deleted (OK): the service's store and the list are empty.
    manager.Page()->list->get_event_source()->fire(ns_quillo_ui::kEventListOther, 0, 0);
    Click(manager.Page()->control_208);
    ASSERT_TRUE(WaitFor([&] { return service.ScheduledSms(kA).empty() && manager.Rows().empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L": 是否确认删除定时短信"), std::wstring::npos) << boxes[0];
    EXPECT_EQ(manager.Page()->total_text, L"0");
    EXPECT_EQ(manager.Page()->page_text, L"0/0");
}

TEST_F(SmsHistoryE2e, AGroupSmsGoesToThreeContactsInOneSendAndReachesB) {
    SignInB();
    const std::vector<int32_t> receivers{ids[kB], ids["100005"], ids["100006"]};
    // The contact menu's group SMS with the three and the offline contact selected: the three are chosen, the
    // offline one is neither chosen nor offered.
    std::vector<TreeItem> selection(receivers.size() + 1);
    for (size_t i = 0; i < receivers.size(); ++i)
        selection[i].contact = CContactController::Instance().FindContactInfo(receivers[i]);
    selection.back().contact = CContactController::Instance().FindContactInfo(ids[kOffline]);
    CQuilloMain::Instance().OnMenuEvent(17, &selection, 0, 0);
    ASSERT_TRUE(WaitFor([] { return schedual_sms_page::Find() && schedual_sms_page::Find()->IsOpen(); }));
    schedual_sms_page& page = *schedual_sms_page::Find();
    EXPECT_EQ(Ids(page.Picker()), receivers);
    EXPECT_TRUE(Shows(page.Page()->contact_tree->get_tree(), L"小强"));
    EXPECT_FALSE(Shows(page.Page()->contact_tree->get_tree(), L"小军"));
    page.Page()->text_edit->set_text(L"今晚七点聚餐", 1);
    const size_t before = service.Transcript().size();
    Click(page.Page()->send_button);

    ASSERT_TRUE(WaitFor([&] { return g_bReceived.size() == 1; }));
    EXPECT_EQ(g_bReceived, Texts{L"今晚七点聚餐"});
    ASSERT_TRUE(WaitForOutput(page, L"短信发送完毕!"));
    EXPECT_EQ(Output(page), L"今晚七点聚餐\n--------------\n【系统提示】： 短信发送完毕!\n");
    Save(page.Page()->window->get_hwnd(), "e2e-group-sms");

    // One send from the page: every receiver got the text once.
    std::vector<std::string> targets;
    for (const sim::TSimSms& sms : service.SentSms()) {
        EXPECT_EQ(sms.text, "今晚七点聚餐");
        EXPECT_EQ(sms.status, 200);
        targets.push_back(sms.target);
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"sip:900002@example.com;p=100002", "sip:900005@example.com;p=100005",
                                                 "sip:900006@example.com;p=100006"}));
    EXPECT_GT(service.Transcript().size(), before);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SmsHistoryE2e, OptionZeroKeepsTheChoiceThroughTheDailyLimitAndClearsItOnceStoredAndOptionTwoCloses) {
    // The contact menu with B, C, the stranger, the pending contact, one SMS do not reach and the offline one: only B
    // and C are chosen.
    service.SetScheduleSmsDailyLimit(0);
    ASSERT_TRUE(OpenWizard({kB, "100005", "100004", "100007", kNoSms, kOffline}));
    schedual_sms_controller& wizard = *schedual_sms_controller::Find();
    schedual_sms_main_page* page = wizard.MainPage();
    const std::vector<int32_t> chosen{ids[kB], ids["100005"]};
    EXPECT_EQ(Ids(wizard.Picker()), chosen);
    const auto next = [&] {
        Click(page->next_button);
        Settle();
    };
    const std::tm when = Tomorrow(9, 15);
    // From step 1 to a send with the option (6 again, 7 list, 8 close); the text only where the box is empty.
    const auto send = [&](int option, const wchar_t* text) {
        ASSERT_EQ(page->step, 1);
        next();
        ASSERT_EQ(page->step, 2);
        if (page->input_page->text_edit->get_text().empty()) page->input_page->text_edit->set_text(text, 1);
        Settle();
        next();
        ASSERT_EQ(page->step, 3);
        SetPickerDate(page->time_page->date_picker,
                      SchedualSmsTime::Fields{when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, 0, 0, 0});
        page->time_page->hour_box.edit()->set_text(L"9");
        page->time_page->minute_box.edit()->set_text(L"15");
        next();
        ASSERT_EQ(page->step, 4);
        page->op_page->select_option(option);
        next();
    };

    // Option 0 at the service's daily limit: step 1 at once, the refusal shown, receivers and text kept.
    send(6, L"周五交周报");
    EXPECT_EQ(page->step, 1);
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_NE(boxes[0].find(L"定时短信数量超过日限制"), std::wstring::npos) << boxes[0];
    EXPECT_TRUE(service.ScheduledSms(kA).empty());
    EXPECT_EQ(Ids(wizard.Picker()), chosen);
    EXPECT_EQ(page->input_page->text_edit->get_text(), L"周五交周报");

    // Sent again once the limit allows it: stored, then receivers and text cleared, the wizard at step 1.
    service.SetScheduleSmsDailyLimit(5);
    send(6, L"");
    ASSERT_TRUE(WaitFor([&] { return service.ScheduledSms(kA).size() == 1u && wizard.Picker().Receivers().empty(); }));
    EXPECT_EQ(service.ScheduledSms(kA)[0].content, "周五交周报");
    EXPECT_EQ(page->step, 1);
    EXPECT_EQ(page->input_page->text_edit->get_text(), L"");
    EXPECT_EQ(boxes.size(), 1u);

    // Option 2 in a wizard opened again for B: stored, and the wizard closes.
    schedual_sms_controller::DestroyInstance();
    Settle();
    ASSERT_TRUE(OpenWizard({kB}));
    page = schedual_sms_controller::Find()->MainPage();
    send(8, L"下周一例会");
    ASSERT_TRUE(WaitFor([&] { return !schedual_sms_controller::Find(); }));
    EXPECT_EQ(service.ScheduledSms(kA).size(), 2u);
    EXPECT_FALSE(schedual_sms_manager::Find());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SmsHistoryE2e, TheGroupPageShowsTheServicesRefusalsAndItsScheduledSendsOpenTheManager) {
    const std::vector<int32_t> receivers{ids[kB], ids["100005"], ids["100006"]};
    std::vector<TreeItem> selection(receivers.size());
    for (size_t i = 0; i < receivers.size(); ++i)
        selection[i].contact = CContactController::Instance().FindContactInfo(receivers[i]);
    CQuilloMain::Instance().OnMenuEvent(17, &selection, 0, 0);
    ASSERT_TRUE(WaitFor([] { return schedual_sms_page::Find() && schedual_sms_page::Find()->IsOpen(); }));
    schedual_sms_page& page = *schedual_sms_page::Find();
    const auto send = [&](const wchar_t* text) {
        page.Page()->text_edit->set_text(text, 1);
        Click(page.Page()->send_button);
    };

    // 小刚 at his daily limit, then a forbidden word: each has its line, and the text stays for a correction.
    service.SetSmsAnswer("sip:900005@example.com;p=100005", sim::TSimSmsAnswer{486, "sms-daily-limit", false});
    send(L"今晚加班");
    ASSERT_TRUE(WaitForOutput(page, L"超过日限制")) << Output(page);
    EXPECT_NE(Output(page).find(L"【系统提示】： \"小刚\"超过日限制\n"), std::wstring::npos) << Output(page);
    service.ClearSmsAnswers();
    service.SetSmsAnswer("sip:900002@example.com;p=100002", sim::TSimSmsAnswer{406, "", false});
    send(L"违禁词");
    ASSERT_TRUE(WaitForOutput(page, L"消息内容包含敏感词")) << Output(page);
    service.ClearSmsAnswers();

    // Scheduled 15 minutes ahead: stored for the three, and the notice names them.
    page.Page()->log_box.SetWindowText(L"");
    const std::tm ahead = MinutesFromNow(15);
    ScheduleAt(page, ahead);
    send(L"十五分钟后开会");
    ASSERT_TRUE(WaitForOutput(page, L"发送给"));
    wchar_t notice[96];
    std::swprintf(notice, 96, L"【系统提示】： 将于%d年%d月%d日%d时%d分发送给 小红;小刚;小强!", ahead.tm_year + 1900,
                  ahead.tm_mon + 1, ahead.tm_mday, ahead.tm_hour, ahead.tm_min);
    EXPECT_NE(Output(page).find(notice), std::wstring::npos) << Output(page);
    ASSERT_EQ(service.ScheduledSms(kA).size(), 1u);
    EXPECT_EQ(service.ScheduledSms(kA)[0].receivers.size(), 3u);
    Save(page.Page()->window->get_hwnd(), "e2e-group-sms-scheduled");

    // The link to the scheduled SMS in the title, and the button beside Send, each open the manager with that entry.
    for (ns_quillo_ui::icontrol* entry : {page.Page()->control_4, page.Page()->control_16}) {
        Click(entry);
        ASSERT_TRUE(WaitFor([&] {
            schedual_sms_manager* m = schedual_sms_manager::Find();
            return m && m->IsWindowOpen() && !m->Rows().empty();
        })) << (boxes.empty() ? L"" : boxes.back()) << " "
            << (schedual_sms_manager::Find() ? schedual_sms_manager::Find()->IsWindowOpen() : -1);
        EXPECT_EQ(schedual_sms_manager::Find()->Rows().size(), 1u);
        EXPECT_EQ(schedual_sms_manager::Find()->Rows()[0].item.receivers, L"小红; 小刚; 小强");
        schedual_sms_manager::DestroyInstance();
        Settle();
    }

    // In the past: the balloon over the page, and nothing goes out.
    const auto sets = [&] {
        const std::vector<sim::TSimTranscriptEntry> transcript = service.Transcript();
        return std::count_if(transcript.begin(), transcript.end(), [](const sim::TSimTranscriptEntry& e) {
            return e.incoming && e.text.find("SSSetScheduleSms") != std::string::npos;
        });
    };
    const auto before = sets();
    const auto balloons = [&] {
        int n = 0;
        for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
             tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr))
            n += GetWindow(tip, GW_OWNER) == page.GetWindowHandle() && IsWindowVisible(tip) ? 1 : 0;
        return n;
    };
    const int shownBefore = balloons();
    ScheduleAt(page, MinutesFromNow(-2));
    page.Page()->text_edit->set_text(L"过去", 1);
    EXPECT_EQ(page.SendMsg(), 1);
    EXPECT_EQ(balloons(), shownBefore + 1);
    // Within ten minutes: the core refuses at once with the range text.
    ScheduleAt(page, MinutesFromNow(5));
    EXPECT_EQ(page.SendMsg(), 0);
    EXPECT_NE(Output(page).find(SmsTexts::kRangeText), std::wstring::npos) << Output(page);
    EXPECT_EQ(sets(), before);
    EXPECT_EQ(service.ScheduledSms(kA).size(), 1u);

    EXPECT_TRUE(boxes.empty());
}

// Reads a UTF-16LE file (with its byte-order mark) as wide text.
std::wstring ReadUtf16(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    if (!out.empty() && out[0] == 0xFEFF) out.erase(0, 1);
    return out;
}

// The tree menu of the window's item as it shows: the state of its entry; the menu answers with the command
// (none when empty).
UINT TreeMenuOn(CMessageHistoryManager& m, HTREEITEM item, const wchar_t* entry, const wchar_t* command = nullptr) {
    TreeView_EnsureVisible(m.tree_view, item);
    RECT r{};
    TreeView_GetItemRect(m.tree_view, item, &r, TRUE);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(m.tree_view, &at);
    SetCursorPos(at.x, at.y);
    bool shown = false;
    UINT state = ~0u;
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) {
        shown = true;
        CMenuManager& menus = CMenuManager::Instance();
        state = GetMenuState(menu, static_cast<UINT>(menus.GetCommandId(entry)), MF_BYCOMMAND);
        return command ? static_cast<UINT>(menus.GetCommandId(command)) : 0u;
    });
    bool handled = false;
    m.on_tree_rclick(0, nullptr, handled);
    // The menu shows once the core has said whether the item holds records.
    EXPECT_TRUE(ClientUnderTest::WaitFor([&] { return shown; }));
    qwin32::SetMenuTrackHandler(nullptr);
    return state;
}

TEST_F(SmsHistoryE2e, TheHistoryWindowPagesSearchesExportsAndDeletesBsChat) {
    // A and B exchange 65 messages: A's SMS to B from the group-SMS page, a file A sends B, then 63 from B.
    SignInB();
    OpenGroupSmsWithB();
    SendFromPage(L"短信给小红");
    SendFileToB(folder / "taken" / "weekly-report.txt");
    // B's chat follows once the window shows the SMS and the file's note, which A stores when its side ends.
    CMessageHistoryManager::Show(ids[kB], false);
    ASSERT_TRUE(CMessageHistoryManager::Current());
    CMessageHistoryManager& m = *CMessageHistoryManager::Current();
    ASSERT_TRUE(WaitForRows(m, 2, L"weekly-report.txt")) << m.row_count() << " " << Shown(m);
    constexpr int kChat = 63, kMessages = kChat + 2;
    ASSERT_EQ(service.SendChatMessages(kB, kA, kChat, "第"), kChat);
    ASSERT_TRUE(WaitForRows(m, kMessages, L"第63")) << m.row_count() << " " << Shown(m);
    EXPECT_EQ(m.category(), CMessageHistoryManager::kContact);
    EXPECT_EQ(m.page_count, 3);
    EXPECT_EQ(m.current_page, 3);
    EXPECT_EQ(m.count_label->get_text(), L"65");
    EXPECT_NE(m.page_rows().front().text.find(L"第34"), std::wstring::npos);
    EXPECT_NE(m.page_rows().back().text.find(L"第63"), std::wstring::npos);
    // The newest row is selected and its detail header shows.
    EXPECT_EQ(m.record_list->list->get_list()->get_selected(), 29);
    EXPECT_EQ(m.preview_title->get_text().rfind(L"日期: ", 0), 0u) << m.preview_title->get_text();
    TreeView_Expand(m.tree_view, TreeView_GetParent(m.tree_view, m.contact_item(ids[kB])), TVE_EXPAND);
    Save(m.window->get_hwnd(), "e2e-history-window");
    // The oldest five: the SMS, the file's note with the file's icon kind, and B's first three.
    m.on_first_page();
    ASSERT_TRUE(WaitFor([&] { return m.page_rows().size() == 5u; }));
    EXPECT_EQ(m.page_rows()[0].text, L"短信给小红");
    EXPECT_EQ(m.page_rows()[1].kind, 16);
    EXPECT_EQ(m.page_rows()[1].text.rfind(L"您发送了", 0), 0u) << m.page_rows()[1].text;
    EXPECT_NE(m.page_rows()[1].text.find(L"weekly-report.txt"), std::wstring::npos) << m.page_rows()[1].text;
    EXPECT_EQ(m.page_rows()[2].text, L"第1");
    EXPECT_EQ(m.page_rows()[4].text, L"第3");
    m.on_next_page();
    ASSERT_TRUE(WaitFor([&] { return m.page_rows().size() == 30u && m.page_rows()[0].text == L"第4"; }));
    // The files' category holds the note too.
    TreeView_SelectItem(m.tree_view, m.file_item());
    ASSERT_TRUE(WaitForRows(m, 1, L"weekly-report.txt")) << m.row_count();
    TreeView_SelectItem(m.tree_view, m.contact_item(ids[kB]));
    ASSERT_TRUE(WaitForRows(m, kMessages, L"第63")) << m.row_count();

    // Exported as XML, all of it, into a dated folder: B's file holds every message.
    const std::filesystem::path out = folder / "export";
    onModal = [&](ns_quillo_ui::iwindow* shown) {
        auto* wizard = dynamic_cast<history_export_page*>(m.export_page);
        ASSERT_TRUE(wizard && wizard->window == shown);
        wizard->on_next();
        wizard->partition_page->choice = 1;
        wizard->on_next();
        wizard->folder_page->folder_edit->set_text(out.wstring().c_str());
        wizard->on_next();
        ASSERT_EQ(wizard->step, 5);
        wizard->on_next();
    };
    m.on_export();
    std::filesystem::path file;
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(out, ec); !ec && it != decltype(it)(); ++it)
            if (it->path().extension() == ".xml" && it->path().filename().string().find("小红") != std::string::npos)
                file = it->path();
        return !file.empty();
    }));
    const std::wstring xml = ReadUtf16(file);
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\" encoding=\"UTF-16\" ?>", 0), 0u) << xml.substr(0, 80);
    // Every message once: the SMS, the file's note and each "第<n>" followed by something other than a digit.
    int found = 0;
    for (size_t at = xml.find(L"第"); at != std::wstring::npos; at = xml.find(L"第", at + 1))
        if (at + 1 < xml.size() && iswdigit(xml[at + 1])) ++found;
    EXPECT_EQ(found, kChat) << xml.substr(0, 600);
    EXPECT_NE(xml.find(L"第63]]>"), std::wstring::npos) << xml.substr(0, 600);
    EXPECT_NE(xml.find(L"短信给小红"), std::wstring::npos) << xml.substr(0, 600);
    EXPECT_NE(xml.find(L"weekly-report.txt"), std::wstring::npos) << xml.substr(0, 600);
    EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "MessageLog.xsl"));
    EXPECT_TRUE(boxes.empty());

    // Searches in B's chat: the result is paged as the chat is, opening on its newest page.
    struct Search {
        const wchar_t* keyword;
        int64_t found;
        int pages;
        size_t newestRows;
        const wchar_t *newestFirst, *newest;
        size_t oldestRows;
        const wchar_t *oldest, *oldestLast;
    };
    for (const Search& s : {Search{L"第63", 1, 1, 1, L"第63", L"第63", 1, L"第63", L"第63"},
                            Search{L"第", kChat, 3, 30, L"第34", L"第63", 3, L"第1", L"第3"}}) {
        m.search_edit->set_text(s.keyword, 1);
        m.on_button_search_click();
        ASSERT_TRUE(WaitForPage(m, s.found, s.newestRows, s.newestFirst, s.newest)) << s.keyword << ": " << Shown(m);
        EXPECT_EQ(m.page_count, s.pages) << s.keyword;
        const std::wstring pages = L"/" + std::to_wstring(s.pages) + L"页";
        EXPECT_EQ(m.page_combo_control->get_text(), std::to_wstring(s.pages) + pages) << s.keyword;
        EXPECT_EQ(m.count_label->get_text(), std::to_wstring(s.found)) << s.keyword;
        if (s.pages == 3) Save(m.window->get_hwnd(), "e2e-history-search");
        m.on_first_page();
        ASSERT_TRUE(WaitForPage(m, s.found, s.oldestRows, s.oldest, s.oldestLast)) << s.keyword << ": " << Shown(m);
        EXPECT_EQ(m.page_combo_control->get_text(), L"1" + pages) << s.keyword;
    }

    // The list menu deletes the row under the cursor (OK), and the chat is read again without it: 64 rows on pages
    // of 4, 30 and 30.
    m.on_reload();
    ASSERT_TRUE(WaitForPage(m, kMessages, 30, L"第34", L"第63")) << Shown(m);
    ASSERT_EQ(m.page_rows()[16].text, L"第50");
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) {
        return static_cast<UINT>(CMenuManager::Instance().GetCommandId(L"ID_DELETE_MSG"));
    });
    m.on_list_rclick(16, 0);
    qwin32::SetMenuTrackHandler(nullptr);
    ASSERT_TRUE(WaitForPage(m, kMessages - 1, 30, L"第33", L"第63")) << Shown(m);
    for (const HistoryRow& row : m.page_rows()) EXPECT_NE(row.text, L"第50");
    EXPECT_EQ(m.page_count, 3);
    EXPECT_EQ(m.page_combo_control->get_text(), L"3/3页");
    EXPECT_EQ(m.count_label->get_text(), L"64");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"您是否要删除这条记录?"), std::wstring::npos) << boxes[0];
    m.on_first_page();
    ASSERT_TRUE(WaitForPage(m, kMessages - 1, 4, L"短信给小红", L"第2")) << Shown(m);

    // Invitations into groups: none kept, so their menu's 删除记录 is greyed.
    EXPECT_TRUE(TreeMenuOn(m, m.invite_item(), L"ID_DELETE_INVITE_FRIEND_MSG") & MF_GRAYED);

    // B's history deleted with the delete button (OK): the question, the outcome's box, then an empty list on its
    // one empty page.
    TreeView_SelectItem(m.tree_view, m.contact_item(ids[kB]));
    ASSERT_TRUE(WaitForPage(m, kMessages - 1, 30, L"第33", L"第63")) << Shown(m);
    boxes.clear();
    m.on_delete();
    ASSERT_TRUE(WaitForRows(m, 0, L"")) << m.row_count();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(L"您是否要删除\"小红\"的所有聊天历史?"), std::wstring::npos) << boxes[0];
    EXPECT_NE(boxes[1].find(L"已经成功删除\"小红\"的所有聊天历史。"), std::wstring::npos) << boxes[1];
    EXPECT_EQ(m.page_count, 1);
    EXPECT_EQ(m.page_combo_control->get_text(), L"1/1页");
    EXPECT_EQ(m.count_label->get_text(), L"0");
    Save(m.window->get_hwnd(), "e2e-history-deleted");
}

TEST_F(SmsHistoryE2e, TheHistoryWindowHoldsTheServicesNoticesAndTextsToOneself) {
    ASSERT_TRUE(service.PushSystemMessage(kA, "<msg id=\"91\" type=\"notice\" show-once=\"0\"><content>系统维护通知"
                                              "</content><url style=\"mini:300,200;auto:0\">https://portal.example.com/"
                                              "n?t=1</url></msg>"));
    CMessageHistoryManager::Show(0, false);
    ASSERT_TRUE(CMessageHistoryManager::Current());
    CMessageHistoryManager& m = *CMessageHistoryManager::Current();
    // The notice is kept among the system messages.
    TreeView_SelectItem(m.tree_view, m.system_item());
    ASSERT_TRUE(WaitForRows(m, 1, L"系统维护通知")) << m.row_count();

    // 给自己发送短信 from the menu of "我自己" opens the group-SMS page with "我自己" ticked; what A sends himself
    // is listed there.
    EXPECT_FALSE(TreeMenuOn(m, m.self_item(), L"ID_SEND_OWN_SMS", L"ID_SEND_OWN_SMS") & MF_GRAYED);
    ASSERT_TRUE(WaitFor([] { return schedual_sms_page::Find() && schedual_sms_page::Find()->IsOpen(); }));
    EXPECT_TRUE(schedual_sms_page::Find()->Picker().Myself());
    EXPECT_TRUE(schedual_sms_page::Find()->Picker().Receivers().empty());
    SendFromPage(L"提醒自己带伞");
    TreeView_SelectItem(m.tree_view, m.self_item());
    ASSERT_TRUE(WaitForRows(m, 1, L"提醒自己带伞")) << m.row_count();
    Save(m.window->get_hwnd(), "e2e-history-self-sms");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SmsHistoryE2e, AGroupALeftStaysInTheHistoryAndStrangersCannotBeWritten) {
    SignInB();
    // B writes in 项目组 and A answers there once both joined its conversation; then A leaves the group.
    int32_t teamB = 0;
    ASSERT_TRUE(WaitFor([&] { return (teamB = PGroupHandle(bAgent, kTeam)) != 0; }));
    ASSERT_EQ(ZqOpenPGroup(bAgent, &teamB, 1), 0);
    const std::string teamUri = "sip:PG" + std::to_string(kTeam) + "@example.com";
    ASSERT_TRUE(WaitFor([&] {
        int joined = 0;
        for (const sim::TSimTranscriptEntry& e : service.Transcript())
            if (e.incoming && e.text.rfind("I ", 0) == 0 && e.text.find(teamUri) != std::string::npos) ++joined;
        return joined >= 2;
    }));
    ASSERT_TRUE(WaitFor([&] { return ZqSendPGroupImMessage(bAgent, teamB, L"项目下周上线", 0) == 0; }));
    // Once B's message is stored, the history tells the group among those it holds messages of, though A has only
    // received there so far.
    static int listed;  // 0 not yet, 1 asked, 2 listed
    listed = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (listed == 0) {
            listed = 1;
            ZqQueryHistoryGroupInfo(_ZqAsyncArgs{agent, 0, 0}, [](_ZqAsyncArgs, _ZqHistoryGroupInfoResult r) {
                listed = 0;
                for (int32_t i = 0; i < r.count; ++i)
                    if (r.items[i].number == kTeam) listed = 2;
            });
        }
        return listed == 2;
    }));
    const int32_t teamA = PGroupHandle(agent, kTeam);
    ASSERT_NE(teamA, 0);
    ASSERT_EQ(ZqSendPGroupImMessage(agent, teamA, L"收到", 0), 0);
    // A leaves once the answer is stored among the group's records.
    static int stored;  // 0 not yet, 1 asked, 2 stored
    stored = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (stored == 0) {
            stored = 1;
            ZqQueryGroupHistoryMessage(
                _ZqAsyncArgs{agent, 0, 0}, 1, 10, kTeam,
                [](_ZqAsyncArgs, _ZqGroupHistoryMessageResult r) { stored = r.count == 2 ? 2 : 0; });
        }
        return stored == 2;
    }));
    static std::optional<int32_t> quit;
    quit.reset();
    ASSERT_EQ(ZqQuitPGroup(_ZqAsyncArgs{agent, 0, 0}, teamA, [](_ZqAsyncArgs args) { quit = args.result; }), 0);
    ASSERT_TRUE(WaitFor([] { return quit.has_value() && !CClusterController::Instance()->FindCluster(kTeam); }));
    EXPECT_EQ(*quit, 0);

    CMessageHistoryManager::Show(ids[kB], false);
    ASSERT_TRUE(CMessageHistoryManager::Current());
    CMessageHistoryManager& m = *CMessageHistoryManager::Current();

    // The group A left is listed as known from the history alone once its records are told, and shows what was
    // said there; its menu cannot open its chat.
    ASSERT_TRUE(WaitFor([&] { return m.history_group_item(kTeam) != nullptr; }));
    TreeView_SelectItem(m.tree_view, m.history_group_item(kTeam));
    ASSERT_TRUE(WaitForRows(m, 2, L"收到")) << m.row_count();
    EXPECT_EQ(m.page_rows()[0].text, L"项目下周上线");
    EXPECT_TRUE(TreeMenuOn(m, m.history_group_item(kTeam), L"ID_SEND_CLUSTER_MSG") & MF_GRAYED);

    // Strangers come last among the contacts; their menu and that of a contact who has not answered cannot start
    // a chat, B's can.
    const HTREEITEM stranger = m.contact_item(ids["100004"]);
    ASSERT_TRUE(stranger);
    const HTREEITEM strangers = TreeView_GetParent(m.tree_view, stranger);
    EXPECT_EQ(TreeView_GetNextSibling(m.tree_view, strangers), nullptr);
    EXPECT_EQ(TreeView_GetParent(m.tree_view, strangers), TreeView_GetParent(m.tree_view, TreeView_GetParent(
                                                                                  m.tree_view, m.contact_item(ids[kB]))));
    EXPECT_TRUE(TreeMenuOn(m, stranger, L"ID_SEND_MSG") & MF_GRAYED);
    EXPECT_TRUE(TreeMenuOn(m, m.contact_item(ids["100007"]), L"ID_SEND_MSG") & MF_GRAYED);
    EXPECT_FALSE(TreeMenuOn(m, m.contact_item(ids[kB]), L"ID_SEND_MSG") & MF_GRAYED);
    TreeView_Expand(m.tree_view, strangers, TVE_EXPAND);
    TreeView_Expand(m.tree_view, m.groups_item(), TVE_EXPAND);
    TreeView_SelectItem(m.tree_view, m.history_group_item(kTeam));
    ASSERT_TRUE(WaitForRows(m, 2, L"收到")) << m.row_count();
    Save(m.window->get_hwnd(), "e2e-history-left-group");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SmsHistoryE2e, ALogoutDuringTheOlderHistorysImportKeepsItsFileForTheNextSignIn) {
    // The older client's keyed database in A's folder (A's chat with B to import, and a row of another kind).
    const std::filesystem::path old(Util::ToFsPath(OldHistoryImport::UserFolder(L"900001")));
    const std::filesystem::path file = old / "msg.db";
    std::filesystem::create_directories(old);
    ASSERT_EQ(RunChildProgram({QUILLO_OLDHISTORY_FIXTURE, file.string(), OldHistoryImport::MakeKey(L"900001"), "pair"},
                              "/dev/null", "/dev/null"),
              0);
    const std::string original = Bytes(file);
    // The reader waits at a gate, so that the logout comes while the import runs. The gate is held open here
    // and opened by a line, or by its end when the test stops early.
    const std::filesystem::path tool = folder / "gated-oldhistory", gate = folder / "gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\nread go < '" << gate.string() << "'\nexec '" << QUILLO_OLDHISTORY_TOOL << "' \"$@\"\n";
    }
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    struct Gate {
        int fd;
        void Open() {
            if (fd < 0) return;
            EXPECT_EQ(::write(fd, "go\n", 3), 3);
            ::close(fd);
            fd = -1;
        }
        ~Gate() { Open(); }
    } held{::open(gate.c_str(), O_RDWR)};
    ASSERT_GE(held.fd, 0);
    OldHistorySettings& settings = GetOldHistorySettings();
    settings.tool = tool.string();

    CMessageHistoryManager::Show(0, false);
    ASSERT_TRUE(OldHistoryImport::Running());
    CQuilloMain::Instance().Logout(2, L"");
    // The logout stops the import while its reader still waits: nothing it reads reaches the core.
    ASSERT_TRUE(WaitFor([&] {
        return !OldHistoryImport::Running() && !service.IsRegistered(kA) && !CMessageHistoryManager::Current();
    }));
    held.Open();
    Settle();
    EXPECT_FALSE(OldHistoryImport::Running());
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Bytes(old / "msgBackup.db"), original);

    // Signed in again, the window imports the file through the core and it goes once every row is stored.
    settings.tool = QUILLO_OLDHISTORY_TOOL;
    client->SignIn(L"900001", L"demo-pass-1");
    ASSERT_TRUE(client->WaitForEvent(L"OnUserStateChange(1)", 2));
    // The window lists B once the contacts of the new sign-in are loaded.
    agent = Login::Instance().GetAgent();
    ASSERT_TRUE(WaitFor([&] {
        ids = ContactIds();
        return ids.count(kB) && CContactController::Instance().FindContactInfo(ids[kB]);
    }));
    CMessageHistoryManager::Show(0, false);
    ASSERT_TRUE(WaitFor([&] { return !OldHistoryImport::Running(); }));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Bytes(old / "msgBackup.db"), original);
    // The imported chat is B's: listed under B with both senders.
    CMessageHistoryManager& m = *CMessageHistoryManager::Current();
    TreeView_SelectItem(m.tree_view, m.contact_item(ids[kB]));
    ASSERT_TRUE(WaitForRows(m, 2, L"旧版里的回答")) << m.row_count();
    EXPECT_EQ(m.page_rows()[0].text, L"旧版里的问候");
    EXPECT_EQ(m.page_rows()[0].sender, L"小红");
    EXPECT_EQ(m.page_rows()[1].sender, L"小明");
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace quillo::test
