// The basic tab of the personal settings window: the portrait, nickname and mood phrase (rich editors that show
// emoticon shortcuts as images), the service number, gender, blood type, the birthday with its visibility, the
// age, zodiac animal and star sign derived from it, the carrier region, and the score and level. The window fills
// it from the store's tree and reads the editable values back. Only the user's own edits run the birthday rules:
// what a handler writes into a field does not start that field's handler again. UI thread.
#pragma once

#include <windows.h>

#include <boost/property_tree/ptree.hpp>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "RichEdit/ZqRichEdit.h"
#include "SharedControls.h"
#include "icon_strip.h"

namespace ATL {
class CImage;
}

class personal_basic_setting_page : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::ipainter {
public:
    enum : int {
        kServiceNumber = 115, kPortrait = 118, kChangePortrait = 119, kLevelIcons = 122, kScoreBar = 124,
        kNickname = 125, kMood = 126, kMoodMenu = 127, kSyncMood = 120, kVisibility = 132, kYear = 134, kMonth = 136, kDay = 138, kAgeSpin = 141,
        kZodiac = 153, kStarSign = 155, kProvince = 157, kCity = 159, kGender = 161, kBlood = 163, kNoLevel = 190,
        kScore = 1101, kAge = 30001,
    };
    // Runs a handler's modal loop; false when the settings window went meanwhile.
    using modal_runner = std::function<bool(const std::function<void()>& loop)>;
    // Where the mood phrase goes when the user hands it to the container (the control's SyncMoodPhrase event).
    using mood_phrase_sink = std::function<void(const std::wstring& phrase)>;
    static void set_mood_phrase_sink(mood_phrase_sink sink);
    static constexpr wchar_t kMoodCommandPrefix[] = L"ID_QUILLO_MOODPHRASE_";
    static constexpr wchar_t kMoodClearCommand[] = L"ID_QUILLO_MOODPHRASE_CLEAR";

    personal_basic_setting_page() = default;
    ~personal_basic_setting_page();
    personal_basic_setting_page(const personal_basic_setting_page&) = delete;
    personal_basic_setting_page& operator=(const personal_basic_setting_page&) = delete;

    // Builds the tab inside the parent window's container at the rectangle, with the editors over their areas;
    // 0, or -1 when the layout or the container is missing. filled answers false while the window fills its tabs.
    int create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder, const std::wstring& layout,
               const RECT& rect, const std::wstring& portraitFolder, std::function<bool()> filled,
               modal_runner modal);
    void show(bool visible);
    ns_quillo_ui::icontrol* control(int id) const;

    // The store's tree into the fields; displays_only updates only the read-only ones (service number, region,
    // score, level).
    void load(const boost::property_tree::wptree& tree, bool displaysOnly);
    // The seven keys a save compares: nickname and mood phrase (trimmed of blanks and tabs), birth year, month
    // and day (an empty year is 1900, an empty month or day 0), blood type and gender.
    boost::property_tree::wptree read();
    // The birthday visibility: 1 when it is "对所有人公开"; loading shows the stored value.
    void load_visibility(int32_t value);
    int32_t read_visibility() const;
    void set_portrait(const std::shared_ptr<ATL::CImage>& image);
    // The portrait file chosen in this window; empty when none.
    const std::wstring& new_portrait_path() const { return m_shownPortrait; }
    std::wstring nickname_text();

    // The birthday rules on the user's edits of each field.
    void on_year_changed();
    void on_month_changed();
    void on_day_changed();
    void on_age_changed();
    // The portrait chooser; a file chosen there shows at once and is uploaded by the next save.
    void change_portrait();
    // The menu of the phrases the service keeps for the user (each cut to 13 characters, the whole phrase chosen)
    // and the item that clears the mood phrase, greyed while it is empty; shown at the pointer.
    void show_mood_phrase_menu();
    void on_mood_phrase_command(const std::wstring& command);
    // Hands the mood phrase, emoticons as their shortcuts, to the container; nothing is stored.
    void sync_mood_phrase();
    // The help pages of the level icons and of the experience bar, in the browser.
    void open_help_page();
    void open_score_help_page();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // The experience bar.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

    CZqRichEdit& nickname_editor() { return m_nickname; }
    const icon_strip& levels() const { return m_levels; }
    CZqRichEdit& mood_editor() { return m_mood; }

private:
    // Year (1900 when empty), month and day (0 when empty); false for a text that is not a number.
    bool read_birthday(int& year, int& month, int& day);
    void update_age(int year, int month, int day);
    void update_signs(int year, int month, int day);
    // A field's text set by the tab itself: no handler runs for it.
    void set_field(int id, const std::wstring& text);
    void fill_days(const std::vector<std::wstring>& days);
    std::tm today() const;

    ns_quillo_ui::iwindow* m_parent = nullptr;
    ns_quillo_ui::icontrol* m_page = nullptr;
    std::wstring m_installFolder, m_portraitFolder;
    std::function<bool()> m_filled;
    modal_runner m_modal;
    combo_box m_monthBox, m_dayBox, m_genderBox, m_bloodBox, m_visibilityBox;
    CZqRichEdit m_nickname, m_mood;
    icon_strip m_levels;
    std::shared_ptr<ATL::CImage> m_portrait;
    std::wstring m_shownPortrait, m_chosenPortrait;
    std::vector<std::pair<std::wstring, std::wstring>> m_customPortraits;
    // The commands of the phrase menu shown last, to their whole phrases.
    std::map<std::wstring, std::wstring> m_phraseCommands;
    int m_scoreValue = 0, m_scoreMaximum = 0;
    int m_setting = 0;  // depth of the tab's own field updates
};
