// ivr_page: the voice-chat invitation window ("手机语聊"), built from theme/config/ivr/ivr.xml: the inviter's
// portrait and invitation, accept and refuse buttons, and (with two or more participants) a panel listing every
// other participant with portrait, name and state. It shows; the window's owner (the IVR handler's window
// object) decides through the virtual hooks. UI thread only.
#pragma once

#include <windows.h>

#include <atlimage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"

// One participant as the window lists it.
struct IvrParticipant {
    int32_t contact = 0;
    std::shared_ptr<CImage> portrait;
    std::wstring name;
    std::wstring state = L"接受邀请";
};

class ivr_page : public ns_quillo_ui::ievent_callback,
                 public ns_quillo_ui::itree_painter,
                 public ns_quillo_ui::ipainter {
public:
    enum : int {
        kInviterPortrait = 103, kInvitation = 104, kLabel = 105, kAccept = 106, kRefuse = 107, kPanel = 108,
        kPanelLabel = 109, kList = 110, kSeparator1 = 111, kSeparator2 = 112,
    };
    static constexpr int kPanelHeight = 444;
    static constexpr RECT kAcceptWithPanel{355, 408, 415, 428};
    static constexpr RECT kRefuseWithPanel{450, 410, 510, 430};
    static constexpr int kRowHeight = 84;

    ivr_page();
    virtual ~ivr_page();
    ivr_page(const ivr_page&) = delete;
    ivr_page& operator=(const ivr_page&) = delete;

    // Builds the window from the layout, centred and shown with the panel hidden; false for a bad layout.
    bool create(const std::wstring& themeFolder, const std::wstring& layout);
    // Finds the controls of the layout and registers the page on each; 0.
    int BindControls();

    // The inviter is the first participant; the others get rows (built again, keeping the states of contacts
    // listed before). The window is shown and activated.
    void show_invitation(const std::wstring& callingNumber, const std::vector<IvrParticipant>& participants);
    // The inviter's state replaces the invitation and hides accept; another's becomes its row's state.
    void set_state_text(int32_t contact, const std::wstring& text);
    void set_name(int32_t contact, const std::wstring& name);

    ns_quillo_ui::iwindow* window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    const std::vector<IvrParticipant>& rows() const { return m_rows; }
    int32_t inviter() const { return m_inviter.contact; }
    // Closes the window now (its end reaches on_window_gone).
    void destroy();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    bool paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                   ns_quillo_ui::itree* tree) override;
    bool paint_selection(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_text(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    // The separators.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

protected:
    // The hooks the window object overrides.
    virtual void on_window_gone() {}
    virtual void on_accept();
    virtual void on_refuse();
    // The contact's information (0: the inviter's).
    virtual void open_information(int32_t) {}

private:
    void set_look();
    void fill_rows();
    IvrParticipant* find_row(int32_t contact);

    std::wstring m_themeFolder;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    std::map<int, ns_quillo_ui::icontrol*> m_controls;
    IvrParticipant m_inviter;
    std::vector<IvrParticipant> m_rows;
    std::map<int32_t, HTREEITEM> m_rowNodes;
    HFONT m_rowFont = nullptr;
    CImage m_line;  // the row separator
    group_pages::window_watch m_watch;
};
