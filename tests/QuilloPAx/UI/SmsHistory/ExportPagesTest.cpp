// The format, range and folder pages of the history export wizard inside a stand-in wizard window: their defaults,
// radios that exclude each other, the default folder made at first show, the folder picker opening on it, a choice
// filling the read-only box and a cancel keeping it; what the three pages show.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_folder_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_format_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_partition_page.h"
#include "SmsPageTest.h"

namespace quillo::test {
namespace {

// An area of 336 x 280 inside the 509 x 397 wizard. All step pages take the same place, so a test
// must hide one before it clicks on another.
constexpr RECT kStepRect{157, 69, 493, 349};

class ExportPages : public SmsPages {
protected:
    // The handler set by the folder test refers to that test's local variables, so it is removed
    // before anything else is torn down.
    void TearDown() override {
        qwin32::SetStandardDialogHandler(nullptr);
        SmsPages::TearDown();
    }
    // An otherwise empty window of the wizard's size stands for the real wizard, shown at the
    // screen's origin.
    ns_quillo_ui::iwindow* Wizard() { return Show(Make(Window("", 509, 397), nullptr, "wizard.xml"), 0, 0); }
    std::wstring Step(const wchar_t* name) const {
        return LayoutPath(std::wstring(L"config\\history_manager\\") + name);
    }
    static bool Selected(ns_quillo_ui::icontrol* c) { return (c->get_state() & ns_quillo_ui::kStateSelected) != 0; }
};

TEST_F(ExportPages, TheRadiosStartOnXmlAndAChosenPartAndExcludeEachOther) {
    auto* wizard = Wizard();
    history_export_sel_format_page format;
    history_export_sel_partition_page partition;
    ASSERT_EQ(format.create(wizard, ThemePath(), Step(L"history_export_sel_format.xml"), kStepRect), 0);
    ASSERT_EQ(partition.create(wizard, ThemePath(), Step(L"history_export_sel_partition.xml"), kStepRect), 0);
    // The format is 0 for XML and 1 for text; the range is 1 for everything and 2 for a chosen
    // part.
    EXPECT_EQ(format.format, 0);
    EXPECT_TRUE(Selected(format.xml_radio));
    EXPECT_FALSE(Selected(format.text_radio));
    EXPECT_EQ(partition.choice, 2);
    EXPECT_TRUE(Selected(partition.custom_radio));
    EXPECT_EQ(Rect(format.window), kStepRect);
    // Both pages lie on the same rectangle, so the range page is hidden to let the clicks reach
    // the format page.
    partition.window->show(false);
    Settle();
    // Text is clicked twice in a row because a click on the radio already selected must leave it
    // selected.
    const std::pair<ns_quillo_ui::icontrol*, int> formatClicks[] = {
        {format.text_radio, 1}, {format.text_radio, 1}, {format.xml_radio, 0}, {format.text_radio, 1}};
    for (const auto& [radio, expected] : formatClicks) {
        Click(radio);
        EXPECT_EQ(format.format, expected);
        // The two states must differ, which rules out both radios being on as well as both being
        // off.
        EXPECT_NE(Selected(format.xml_radio), Selected(format.text_radio));
        EXPECT_EQ(Selected(format.text_radio), expected == 1);
    }
    format.window->show(false);
    partition.window->show(true);
    Settle();
    EXPECT_TRUE(partition.is_visible());
    const std::pair<ns_quillo_ui::icontrol*, int> partitionClicks[] = {
        {partition.all_radio, 1}, {partition.custom_radio, 2}, {partition.all_radio, 1}};
    for (const auto& [radio, expected] : partitionClicks) {
        Click(radio);
        EXPECT_EQ(partition.choice, expected);
        EXPECT_NE(Selected(partition.all_radio), Selected(partition.custom_radio));
    }
}

TEST_F(ExportPages, TheFolderPageMakesItsDefaultFolderAndBrowsesFromIt) {
    const std::wstring folder = history_export_sel_folder_page::default_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, Util::GetMyDocumentsFolder() + L"/equillo history");
    // A folder left by an earlier run would hide a page that creates nothing, so the test starts
    // without it.
    std::filesystem::remove_all(std::filesystem::path(folder));
    auto* wizard = Wizard();
    history_export_sel_folder_page page;
    ASSERT_EQ(page.create(wizard, ThemePath(), Step(L"history_export_sel_folder.xml"), kStepRect), 0);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    struct stat info {};
    ASSERT_EQ(::stat(std::filesystem::path(folder).c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: the owner may do everything,
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(page.get_folder(), folder);

    const std::wstring other = Util::GetMyDocumentsFolder() + L"/export";
    // The folder to choose is made up front and differs from the default, so the box can be seen
    // to change.
    Util::CreateDirectoryRecursive(other);
    std::vector<qwin32::StandardDialogRequest> requests;
    // One answer for each expected request, plus a spare so that an unexpected third one does not
    // read past the end. The count is checked below.
    std::vector<bool> accept = {true, false, false};
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& r) {
        // The request is stored first, so its own answer stands at the size less one.
        requests.push_back(r);
        qwin32::StandardDialogAnswer answer;
        answer.accepted = accept[requests.size() - 1];
        // The path is filled in for a cancel too, so the page has to go by the accepted flag.
        answer.paths = {other};
        return answer;
    });
    Click(page.browse_button);
    EXPECT_EQ(page.get_folder(), other);
    Click(page.browse_button);  // cancelled
    EXPECT_EQ(page.get_folder(), other);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        // It opens on the default folder, whatever the box holds.
        EXPECT_EQ(r.initialFolder, folder);
        EXPECT_EQ(r.title, L"选择导出位置:");
        EXPECT_EQ(r.flags, 0x51u);
        EXPECT_EQ(r.owner, wizard->get_hwnd());
        EXPECT_EQ(r.kind, qwin32::StandardDialogRequest::Kind::Folder);
    }
    // Only the picker changes the box.
    EXPECT_TRUE(page.folder_edit->get_style() & ns_quillo_ui::kEditReadOnly);
}

TEST_F(ExportPages, TheThreePagesShowTheirChoices) {
    const char* names[] = {"history_export_sel_format", "history_export_sel_partition",
                           "history_export_sel_folder"};
    for (const char* name : names) {
        // Each round gets a wizard of its own, so a page never shows through from the round
        // before.
        auto* wizard = Wizard();
        std::unique_ptr<history_export_step_page> page;
        const std::string n = name;
        if (n == "history_export_sel_format") page = std::make_unique<history_export_sel_format_page>();
        if (n == "history_export_sel_partition") page = std::make_unique<history_export_sel_partition_page>();
        if (n == "history_export_sel_folder") page = std::make_unique<history_export_sel_folder_page>();
        // The names are plain ASCII, so widening them character by character is enough to form the
        // layout's file name.
        ASSERT_EQ(page->create(wizard, ThemePath(), Step((std::wstring(n.begin(), n.end()) + L".xml").c_str()),
                               kStepRect),
                  0);
        // The default folder depends on the documents folder of the machine. A fixed text keeps
        // the picture the same everywhere.
        if (auto* folder = dynamic_cast<history_export_sel_folder_page*>(page.get()))
            folder->folder_edit->set_text(L"/home/user/文档/equillo history", 1);
        const QImage all = Grab(wizard);
        // Only the step's rectangle is compared, not the empty wizard around it.
        ExpectMatchesReference(all.copy(kStepRect.left, kStepRect.top, kStepRect.right - kStepRect.left,
                                        kStepRect.bottom - kStepRect.top),
                               name);
        // The wizard's window is destroyed while the page object still exists; the page itself is
        // freed when the round ends.
        factory->destroy_window(wizard, 1);
        Settle();
    }
}

}  // namespace
}  // namespace quillo::test
