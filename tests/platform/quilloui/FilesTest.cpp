// Resource and layout files: values and paths, refused files with file and line, limits, frames and kinds.
#include <thread>

#include "QuilloUiTest.h"

namespace quillo::test {
namespace {

// Writes small XML files with Layout, loads them through the factory's resources or its builder,
// and checks either the values and controls that result or the refusal. A refused file must give a
// false or null result and one entry in logged that names the file and the reason, mostly with the
// line. The malformed cases are tables of text and expected fragment run through one loop, so a
// new case is just a new row. The last test checks the calling thread instead of the file.
class QuilloUiFiles : public QuilloUi {};

TEST_F(QuilloUiFiles, ResourceValuesGiveColoursAndNumbersAndLeaveTheFlagWhenAbsent) {
    auto* resources = factory->get_resources();
    // Loading adds to what is there: the last row of the table still finds a shipped theme entry
    // in "person", although this file brings its own section of that name.
    ASSERT_TRUE(resources->load(Layout("r.xml",
                                       "<resources><section name=\"person\">"
                                       "<entry name=\"c\" color=\"#102030\"/>"
                                       "<entry name=\"d\" value=\"42\"/>"
                                       "<entry name=\"h\" value=\"0x1F\"/>"
                                       "</section></resources>")
                                    .c_str()));
    struct Case {
        const wchar_t* section;
        const wchar_t* name;
        const wchar_t* attribute;
        // Tells a value that is really 0 from a missing one, since get_value returns 0 in both
        // cases: black in the theme is found, the "missing" entry is not.
        bool found;
        unsigned value;
    } cases[] = {
        {L"person", L"c", L"color", true, RGB(0x10, 0x20, 0x30)},
        {L"person", L"d", L"value", true, 42},
        {L"person", L"h", L"value", true, 0x1F},
        {L"person", L"c", L"value", false, 0},
        {L"person", L"missing", L"color", false, 0},
        {L"other", L"c", L"color", false, 0},
        {L"person", L"static_color101", L"color", true, RGB(0, 0, 0)},  // from the shipped theme
    };
    for (const auto& c : cases) {
        // Set to true before each lookup, because a lookup that finds its entry has to turn it
        // false, while one that fails leaves it true.
        bool notFound = true;
        EXPECT_EQ(resources->get_value(notFound, c.section, c.name, c.attribute), c.value) << RecordingCallback::Utf8(c.name);
        EXPECT_EQ(notFound, !c.found) << RecordingCallback::Utf8(c.name);
    }
}

TEST_F(QuilloUiFiles, PathsTakeEitherSeparatorRepeatsAndAnyCaseOfAMissingComponent) {
    std::filesystem::create_directories(dir / "Theme" / "Config");
    Layout("Theme/Config/Box.xml", Window(""));
    factory->get_resources()->set_folder(dir.wstring().c_str());
    // One file is reached in three ways: as written, with backslashes, a leading separator and
    // lower case, and with doubled, mixed separators. The leading backslash does not make the path
    // absolute; it is still taken from the folder set above.
    for (const wchar_t* path : {L"Theme/Config/Box.xml", L"\\theme\\config\\box.xml", L"theme//CONFIG\\\\Box.xml"}) {
        ns_quillo_ui::iwindow* w = factory->get_builder()->create_window(path, nullptr, nullptr);
        ASSERT_TRUE(w) << RecordingCallback::Utf8(path);
        // These windows are made directly and not entered in the fixture's list, so the test ends
        // each one itself.
        factory->destroy_window(w, 1);
    }
    // The folder is a setting of the shared resources object, so it goes back to the shipped
    // theme.
    factory->get_resources()->set_folder((themeDir / "default").wstring().c_str());
}

TEST_F(QuilloUiFiles, MalformedResourceFilesAreRefusedWithFileAndLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<resources>\n<section name=\"s\"><entry name=\"a\" color=\"#12345\"/></section></resources>", ":2: bad colour"},
        {"<resources>\n<section name=\"s\"><entry name=\"a\" value=\"12x\"/></section></resources>", ":2: bad number"},
        {"<resources>\n\n<other/></resources>", ":3: unexpected element"},
        {"<resources><section name=\"s\">\n<entry name=\"a\" size=\"1\"/></section></resources>", ":2: unknown attribute"},
        {"<resources><section>\n</section></resources>", ":1: a section without name"},
        {"<resources><section name=\"s\">\n<entry color=\"#000000\"/></section></resources>", ":2: an entry without name"},
        {"<resources>\n<section name=\"s\">", ":2:"},
        {"<!DOCTYPE r [<!ENTITY x \"y\">]><resources/>", ":1: document type"},
        {std::string(1 << 20, ' ') + "<resources/>", "larger than 1 MiB"},
    };
    int i = 0;
    for (const auto& [text, reason] : cases) {
        const std::string name = "bad" + std::to_string(i++) + ".xml";
        // Emptied for each case, so that the count of exactly one entry below is this file's
        // alone.
        logged.clear();
        EXPECT_FALSE(factory->get_resources()->load(Layout(name, text).c_str())) << name;
        ASSERT_EQ(logged.size(), 1u) << name;
        EXPECT_NE(logged[0].find(name), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(reason), std::string::npos) << logged[0];
    }
}

TEST_F(QuilloUiFiles, MalformedLayoutsAreRefusedWithFileAndLine) {
    std::string deep = "<window width=\"10\" height=\"10\">\n<control kind=\"panel\" name=\"container\">";
    for (int i = 0; i < 32; ++i) deep += "<control kind=\"panel\">";
    for (int i = 0; i < 32; ++i) deep += "</control>";
    deep += "</control></window>";
    std::string many = "<window width=\"10\" height=\"10\">\n<control kind=\"panel\" name=\"container\">";
    // 4000 statics and the container make 4001 controls, one over the limit.
    for (int i = 0; i < 4000; ++i) many += "<control kind=\"static\"/>";
    many += "</control></window>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Window("\n<control kind=\"static\" colour=\"1\"/>"), ":2: unknown attribute colour"},
        {Window("\n<label/>"), ":2: unknown element <label>"},
        {Window("\n<control kind=\"slider\"/>"), ":2: unknown kind slider"},
        {Window("\n<control kind=\"static\" rect=\"1,2,x,4\"/>"), ":2: bad number in rect"},
        {Window("\n<control kind=\"static\" rect=\"1,2,3\"/>"), ":2: rect takes x,y,w,h"},
        {Window("\n<control kind=\"static\" id=\"-1\"/>"), ":2: bad number in id"},
        {Window("\n<control kind=\"static\" text_color=\"#GG0000\"/>"), ":2: bad colour"},
        {Window("<control kind=\"static\" id=\"7\"/>\n<control kind=\"button\" id=\"7\"/>"), ":2: duplicate id 7"},
        {Window("\n<control kind=\"static\"><control kind=\"static\"/></control>"), ":2: a static holds no controls"},
        {Window("\n<control kind=\"button\"><item text=\"x\"/></control>"), ":2: a button takes no <item>"},
        {Window("\n<control id=\"3\"/>"), ":2: a control without kind"},
        {Window("\n<control kind=\"static\" src=\"a.xml\"/>"), ":2: only a frame takes src"},
        {Window("\n<control kind=\"frame\" src=\"missing.xml\"/>"), ":2: frame src missing.xml"},
        {"<window width=\"1\">\n<control kind=\"panel\"/><control kind=\"panel\"/></window>", ":2: <window> holds more than one"},
        {"<window width=\"1\">\n<control kind=\"panel\" name=\"box\"/></window>", ":2: the root control must be named container"},
        {"<window width=\"wide\"/>", ":1: bad number in width"},
        {"<layout/>", ":1: the root element must be <window>"},
        {"<window width=\"1\">\n</window>", "holds no root control"},
        {"<window width=\"1\"><control kind=\"panel\">\n", ":2:"},
        {deep, ":2: controls nested deeper than 32"},
        {many, ":2: more than 4000 controls"},
        {Window("<control kind=\"static\" text=\"" + std::string(1 << 20, 'x') + "\"/>"), "larger than 1 MiB"},
    };
    int i = 0;
    for (const auto& [text, reason] : cases) {
        const std::string name = "bad" + std::to_string(i++) + ".xml";
        logged.clear();
        // The builder must return null for the whole layout and not a window with the bad control
        // left out.
        EXPECT_FALSE(factory->get_builder()->create_window(Layout(name, text).c_str(), nullptr, nullptr)) << name;
        ASSERT_EQ(logged.size(), 1u) << name;
        EXPECT_NE(logged[0].find(name), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(reason), std::string::npos) << logged[0] << " (wanted " << reason << ")";
    }
    // A refused layout must not leave a half-built window counted in the factory.
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(QuilloUiFiles, TheSampleBuildsEveryKindAndFramesReachTheirEmbeddedControls) {
    auto* w = factory->get_builder()->create_window((themeDir / "config/samples/all_kinds.xml").wstring().c_str(),
                                                    nullptr, nullptr);
    ASSERT_TRUE(w);
    // Make does this bookkeeping for other tests; a window built straight from a file has to be
    // entered by hand for the fixture to know it.
    windows.push_back(w);
    hwnds[w] = w->get_hwnd();
    EXPECT_TRUE(IsWindow(w->get_hwnd()));
    EXPECT_EQ(w->get_root(), w->get_root()->find("container"));
    // Maps the ids in the sample file to the kind each must report, so changing an id there means
    // changing it here.
    const std::map<int, int> kinds = {{1, ns_quillo_ui::kind_static}, {2, ns_quillo_ui::kind_picture},
                                      {3, ns_quillo_ui::kind_button}, {5, ns_quillo_ui::kind_check},
                                      {6, ns_quillo_ui::kind_radio},  {8, ns_quillo_ui::kind_link},
                                      {9, ns_quillo_ui::kind_link_set}, {10, ns_quillo_ui::kind_edit},
                                      {12, ns_quillo_ui::kind_combobox}, {13, ns_quillo_ui::kind_progress},
                                      {14, ns_quillo_ui::kind_control_set}, {15, ns_quillo_ui::kind_tab},
                                      {17, ns_quillo_ui::kind_splitter}, {18, ns_quillo_ui::kind_winctl},
                                      {19, ns_quillo_ui::kind_frame}, {102, ns_quillo_ui::kind_button}};
    for (const auto& [id, kind] : kinds) {
        ns_quillo_ui::icontrol* c = Find(w, id);
        ASSERT_TRUE(c) << id;
        EXPECT_EQ(c->get_kind(), kind) << id;
    }
    // 101 belongs to the layout embedded by frame 19 and is reached through the frame's own
    // find_child.
    EXPECT_EQ(Find(w, 19)->find_child(101)->get_text(), L"嵌入的布局");
    // Fixes the numeric value of the picture kind, which the table above checks by name only;
    // renumbering the constants would fail here.
    EXPECT_EQ(Find(w, 2)->get_kind(), 2);
    EXPECT_EQ(Find(w, 9)->get_item_text(1), L"李四");
    EXPECT_EQ(Find(w, 4)->get_state() & ns_quillo_ui::kStateDisabled, ns_quillo_ui::kStateDisabled);
}

TEST_F(QuilloUiFiles, CallsFromAnotherThreadAreRefusedAndLogged) {
    // Starts as a non-null dummy that is never dereferenced, so a null afterwards can only come
    // from the refused call.
    ns_quillo_ui::iwindow* made = reinterpret_cast<ns_quillo_ui::iwindow*>(1);
    const std::wstring path = Layout("w.xml", Window(""));
    // The layout is valid and was written on the test's own thread, which leaves the calling
    // thread as the reason for refusal. The join comes before the checks, so made and logged are
    // read only after the other thread is done.
    std::thread([&] { made = factory->get_builder()->create_window(path.c_str(), nullptr, nullptr); }).join();
    EXPECT_EQ(made, nullptr);
    // Stops the test here if nothing was logged, as back() on an empty vector is undefined.
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("refused from another thread"), std::string::npos);
}

}  // namespace
}  // namespace quillo::test
