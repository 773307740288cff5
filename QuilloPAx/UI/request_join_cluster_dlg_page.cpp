// The window of an application to join a group (see request_join_cluster_dlg_page.h).
#include "request_join_cluster_dlg_page.h"

using group_pages::IsSelected;
using group_pages::SetSelected;
using ns_quillo_ui::icontrol;

// Passes this layout's control ids to the base and sets the fixed wording and colours. Only the
// applicant and group vary; SetTexts supplies them later.
request_join_cluster_dlg_page::request_join_cluster_dlg_page()
    : link_sentence_page(kSentence, kPortrait, {3, 5, 8, 13, 2, 4, 12, 10, 7, 9, 11, 6}) {
    m_sentence.prefix = L"Quillo用户";
    m_sentence.middle = L"申请加入群";
    m_sentence.closing = L"，请求您通过身份验证。";
    m_sentence.linkColour = "text_request_join_cluster_color";
    m_sentence.plainColour = "text_request_join_cluster_color2";
}

// The window is shown at the end, once its controls are styled, and only if show is true. Any
// failure of create_window becomes -1.
int request_join_cluster_dlg_page::Create(const std::wstring& themeFolder, const std::wstring& layout,
                                          ns_quillo_ui::ievent_callback* sink, bool show) {
    if (create_window(themeFolder, layout, sink, false) != 0) return -1;
    group_pages::SetTextColours(control(kDescription), L"static_setting_des_color1");
    if (icontrol* note = control(kNote)) {
        // The note is the applicant's text, so the user can read it but not edit it.
        group_pages::SetMultiLine(note, 0);
        group_pages::SetReadOnly(note, true);
    }
    if (icontrol* label = control(kLabel)) label->set_text_color(L"static_color105");
    for (int id : {kClose, kOk}) group_pages::SkinImageButton(control(id));
    for (int id : {kAccept, kRefuse}) group_pages::SkinRadio(control(id));
    if (show) get_window()->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

void request_join_cluster_dlg_page::SetTexts(const std::wstring& applicant, const std::wstring& group,
                                             const std::wstring& label, const std::wstring& note) {
    set_sentence(applicant, group);
    group_pages::SetLine(control(kLabel), label);
    group_pages::SetLine(control(kNote), note);
}

// Accept is tested first, so it also wins if both radios are selected. Only refuse selected alone
// gives 2.
int request_join_cluster_dlg_page::GetDecision() const {
    if (IsSelected(control(kAccept))) return 1;
    return IsSelected(control(kRefuse)) ? 2 : 1;
}

void request_join_cluster_dlg_page::SetAccept(bool accept) {
    SetSelected(control(kAccept), accept);
    // Accepting also clears refuse, so the two radios do not stay selected together.
    if (accept) SetSelected(control(kRefuse), false);
}
