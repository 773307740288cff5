// A windowed movie's text editor, shown by the Qt backend with the box font: placed and sized as the movie is
// fitted, multi-line text committed by an input method, cut at the scene's limit with each change noticed, gone when
// the scene stops; a layered (windowless) player offers none. The window is saved as a PNG.
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include <qwin32ui.h>

#include "tests/addins/flash/FlashHost.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/QtInputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

using FlashTextEditor = FlashHost;

TEST_F(FlashTextEditor, AWindowedSceneEditsTextWithinItsLimit) {
    qwin32::FontTable table;
    table.faces[L"tahoma"] = quillo::test::kBoxFontFile;
    table.fallbackFile = quillo::test::kBoxFontFile;
    table.installedFamilies = false;
    qwin32::SetFontTable(table);
    script_->fill = 0xFFF0E0A0;
    // 200 x 100: the 40 x 20 movie fitted five times over.
    HostedMovie windowed = Windowed(RECT{0, 300, 200, 400});
    ASSERT_TRUE(windowed.events);
    LoadTestMovie(windowed);
    windowed.events->CallFunction("edit", std::vector<int>{4, 2, 32, 14, 8}, false);
    ASSERT_TRUE(script_->editor);

    QtInputScript input(QtUiEnvironment::Ticks());
    input.Commit(L"你好\n世界ABCDEFG");
    EXPECT_EQ(script_->editor->Text(), "你好\n世界ABC") << "cut at 8 characters";
    Lines changes;
    for (const auto& event : script_->events)
        if (event.rfind("changed ", 0) == 0) changes.push_back(event);
    EXPECT_EQ(changes, (Lines{"changed 你好\n世界ABC"})) << "one notice, of the text as cut";

    QImage shown;
    ASSERT_TRUE(qwin32::GrabWindow(windowed.top, &shown));
    const char* folder = std::getenv("QUILLO_TEST_OUTPUT");
    const std::filesystem::path dir = folder ? folder : ".";
    std::filesystem::create_directories(dir);
    shown.save(QString::fromStdString((dir / "movie-text-editor.png").string()));
    EXPECT_EQ(shown.pixel(10, 5), qRgb(0xF0, 0xE0, 0xA0)) << "the movie around the editor";
    int ink = 0;
    for (int y = 12; y < 80; ++y)
        for (int x = 22; x < 178; ++x) ink += qGray(shown.pixel(x, y)) < 100;
    EXPECT_GT(ink, 50) << "the text shows in the editor at (20, 10, 180, 80)";

    // The scene stops with the window: its editor goes with it, though the scene still holds it.
    Forget(windowed);
    windowed.destroy();
    EXPECT_EQ(script_->editor->Text(), "");

    // A windowless player has no editor to offer.
    HostedMovie layered = Layered();
    ASSERT_TRUE(layered.events);
    LoadTestMovie(layered);
    layered.events->CallFunction("edit", std::vector<int>{0, 0, 10, 10, 0}, false);
    EXPECT_FALSE(script_->editor);
    qwin32::SetFontTable(qwin32::DefaultFontTable());
}

}  // namespace
}  // namespace quillo::test
