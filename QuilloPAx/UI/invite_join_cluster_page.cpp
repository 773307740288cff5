// The window of an invitation into a group (see invite_join_cluster_page.h).
#include "invite_join_cluster_page.h"

// Asks the user to accept or refuse an invitation into a group. The constructor sets the
// sentence's fixed words and colours, Create makes the window and styles its buttons, and SetTexts
// supplies the inviter and the group.
invite_join_cluster_page::invite_join_cluster_page() : link_sentence_page(kSentence, kPortrait, {5, 4, 2, 3}) {
    m_sentence.middle = L"邀请您加入群";
    m_sentence.closing = L"！";
    m_sentence.linkColour = "text_invite_join_cluster_color";
    m_sentence.plainColour = "text_invite_join_cluster_color2";
}

int invite_join_cluster_page::Create(const std::wstring& themeFolder, const std::wstring& layout,
                                     ns_quillo_ui::ievent_callback* sink, bool show) {
    // Passes false and shows the window at the end, so the buttons are styled before it appears.
    if (create_window(themeFolder, layout, sink, false) != 0) return -1;
    for (int id : {kAccept, kRefuse}) {
        group_pages::SkinImageButton(control(id));
        control(id)->set_text_color(L"button_text_color1");
    }
    if (show) get_window()->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

void invite_join_cluster_page::SetTexts(const std::wstring& inviter, const std::wstring& group) {
    set_sentence(inviter, group);
}
