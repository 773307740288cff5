/*
 * Connects the page modules to the control shell at start-up and supplies the callbacks through
 * which they reach it. RegisterUiModules sets up the main panel first, making its page the contact
 * and cluster panel too, and then registers the other modules one after another. Calls from the
 * shell reach the pages through the registered interfaces. The way back runs through callbacks,
 * many of them lambdas that look up the main object, its events proxy or a dialog only when the
 * event happens. The registry does not own what it is given, so a registered object has to stay
 * alive.
 */
#include "QuilloPAx/Main/LadderWindowController.h"
#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/biz/BuddyManage/ContactsModule.h"
#include "QuilloPAx/UI/RichTextModule.h"
#include "QuilloPAx/UI/addfriend_page.h"
#include "QuilloPAx/UI/addgroup_page.h"
#include "QuilloPAx/UI/invitefriend_page.h"
#include "QuilloPAx/UI/person_page.h"
#include "QuilloPAx/UI/personal_info_page.h"
#include "QuilloPAx/UI/subscription_page.h"
#include "QuilloPAx/biz/Add/AddFriendDlg.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactListPanel.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"
#include "QuilloPAx/UI/PersonalSetting/personal_setting_page.h"
#include "QuilloPAx/biz/Settings/Settings.h"

#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClustersModule.h"
#include "QuilloPAx/biz/Conversation/ConversationsModule.h"
#include "QuilloPAx/biz/SchedualSms/SmsModule.h"

namespace {

// The main panel calls the main object, the logon's cancellation and the container's common event; it holds the
// contact and group trees.
UiModules::IMainPanelModule& MainPanelForShell() {
    person_page& page = MainPanelPage();
    page.set_host({&CQuilloMain::Instance(), [] { Login::Instance().CancelLogon(); },
                   [](unsigned long kind, const wchar_t* text) {
                       // The proxy is fetched anew for each event because a control can set or
                       // withdraw it at run time. A reference kept from start-up could outlive its
                       // control; with no control in place the event goes to the do-nothing proxy.
                       CQuilloMain::Instance().GetEventsProxy().Fire_OnCommonEvent(kind, text);
                   }});
    // One page serves three roles: main panel, contact panel and cluster panel. Only its address
    // is passed on, so it must outlive its users.
    ContactPanel::Set(&page);
    ClusterPanel::Set(&page);
    return page;
}

// The main panel with the personal settings window: the panel page answers everything else.
class MainPanelWithSettings final : public UiModules::IMainPanelModule {
public:
    explicit MainPanelWithSettings(UiModules::IMainPanelModule& panel) : m_panel(panel) {}
    bool Create(const std::wstring& text, const std::wstring& installFolder, HWND parent) override {
        return m_panel.Create(text, installFolder, parent);
    }
    void ShowLoginPanel() override { m_panel.ShowLoginPanel(); }
    void ShowLoggingInPanel() override { m_panel.ShowLoggingInPanel(); }
    void ShowMainPanel() override { m_panel.ShowMainPanel(); }
    // Has to be forwarded although the interface has a default: without this line the call would
    // end in the default's trace line and never reach the panel.
    void ShowNotKrvnPanel() override { m_panel.ShowNotKrvnPanel(); }
    void CancelLogon() override { m_panel.CancelLogon(); }
    // The leading :: selects the free function. Without it the name would find this method, which
    // would call itself without end.
    void ShowSettingsPage(int page) override { ::ShowSettingsPage(page); }

private:
    UiModules::IMainPanelModule& m_panel;
};

// What the contacts UI asks of the main object: its menu handler, the container's events and the notices.
ContactHost MainObjectForContacts() {
    ContactHost host;
    host.onMenuEvent = [](int command, const std::vector<TreeItem>* items, int groupId, int value) {
        CQuilloMain::Instance().OnMenuEvent(command, items, groupId, value);
    };
    host.onContactStateChange = [](int kind, const std::wstring& document) {
        // The pointer is valid only while the string lives, so a sink that needs the text later
        // must copy it.
        CQuilloMain::Instance().GetEventsProxy().Fire_OnContactStateChange(kind, document.c_str());
    };
    host.popupLadderWindow = [](int type, const std::wstring& info, const std::wstring& title,
                                const std::shared_ptr<Gdiplus::Image>& image, const std::wstring& value) {
        CLadderWindowController::Instance().PopupLadderWindow(type, info, title, image, value);
    };
    return host;
}

// The contact dialogs' windows: each page forwards its controls to its dialog.
void SetContactPageHooks() {
    ContactPages::SetHook<IAddFriendPage>([] {
        // Finds the dialog at each event, not when the page is made. The handlers capture this
        // lambda by copy, since they are still called after the maker has returned.
        auto dialog = [] { return &CAddFriendDlg::Instance(); };
        // Handlers are matched by position, and the first seven take no arguments, so a wrong
        // order may still compile.
        return std::make_unique<addfriend_page>(addfriend_events{
            [=] { dialog()->onOK(); }, [=] { dialog()->Close(); }, [=] { dialog()->OnPageGone(); },
            [=] { dialog()->OpenAddGroup(); }, [=] { dialog()->OpenContactInfo(); },
            [=] { dialog()->OnMobileTextChanged(); }, [=] { dialog()->OnServiceNumberTextChanged(); },
            [=](int mode) { dialog()->SetMode(mode); }});
    });
    ContactPages::SetHook<IAddGroupPage>([] {
        return std::make_unique<addgroup_page>(addgroup_events{[] { CAddGroupDlg::Instance().onOK(); },
                                                               [] { CAddGroupDlg::Instance().onCancel(); },
                                                               [] { CAddGroupDlg::Instance().OnPageGone(); }});
    });
    ContactPages::SetHook<IInviteFriendPage>([] {
        // Both arguments are strings, so the compiler would not notice number and name being
        // swapped.
        return std::make_unique<invitefriend_page>(invitefriend_events{
            [](const std::wstring& number, const std::wstring& name) { CInviteFriendDlg::Instance().OnOK(number, name); },
            [] { CInviteFriendDlg::Instance().Close(); }, [] { CInviteFriendDlg::Instance().OnPageGone(); }});
    });
    ContactPages::SetHook<ISubscriptionPage>([] {
        return std::make_unique<subscription_page>(
            subscription_events{&CSubscriptionDlg::Accept, &CSubscriptionDlg::Ignore, &CSubscriptionDlg::OnPageGone,
                                &CSubscriptionDlg::OpenAddGroup, &CSubscriptionDlg::OpenRequesterInfo});
    });
    ContactPages::SetHook<IPersonalInfoPage>([] {
        return std::make_unique<personal_info_page>(personal_info_events{
            &CPersonController::SaveLocalName, [](int32_t contact) { CPersonController::Instance().Remove(contact); }});
    });
    ContactPages::SetPanelHook([](HWND window, ns_quillo_ui::itree* tree, CZqRichEdit* box,
                                  const std::vector<int32_t>* participants) -> std::unique_ptr<IContactListPanel> {
        // Each call makes a new panel, which the caller owns; window, tree, box and participants
        // are passed on as plain pointers.
        return std::make_unique<ContactListPanel>(window, tree, box, participants);
    });
}

}  // namespace

// Each page subsystem adds the line that registers its module after the stand-ins.
void RegisterUiModules() {
    // Static because the registry keeps its address after this function returns. The initializer,
    // and with it the page's wiring, runs on the first call only.
    static MainPanelWithSettings mainPanel(MainPanelForShell());
    UiModules::Register(&mainPanel);
    Settings::SetWindowMaker([] { return std::make_unique<personal_setting_page>(); });
    personal_basic_setting_page::set_mood_phrase_sink([](const std::wstring& phrase) {
        CQuilloMain::Instance().GetEventsProxy().Fire_SyncMoodPhrase(phrase.c_str());
    });
    UiModules::Register(&ContactsModule(MainObjectForContacts()));
    SetContactPageHooks();
    UiModules::Register(&RichTextModule());
    UiModules::Register(&ClustersModule());
    // Set after ClustersModule() has returned, so on the first run that call cannot rely on this
    // callback or on commonEvent. Connect's result goes back to the caller and is not kept here.
    ClusterHost::Get().connectNoticeClicks = [](std::function<void(const std::wstring&)> handler) {
        return CLadderWindowController::Instance().Connect(
            1, [handler](LadderWndType, const std::wstring& value) { handler(value); });
    };
    ClusterHost::Get().commonEvent = [](unsigned long kind, const std::wstring& text) {
        CQuilloMain::Instance().GetEventsProxy().Fire_OnCommonEvent(kind, text.c_str());
    };
    UiModules::Register(&ConversationsModule([](const std::wstring& document) {
        CQuilloMain::Instance().GetEventsProxy().Fire_OnComNormalMsg(document.c_str());
    }));
    UiModules::Register(&SmsHistoryModule());
}
