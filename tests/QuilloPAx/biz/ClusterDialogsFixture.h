// The fixture of the group windows' logic tests: an install folder of the source's menus and theme, the fake core
// with agent 1 signed in, and the group windows' pages as the user sees them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>

#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "tests/QuilloPAx/UI/GroupPagesFixture.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace quillo::test {

class ClusterDialogs : public GroupPages {
protected:
    void SetUp() override {
        // The windows read their layouts from the theme: an install folder of the source's menus and the theme.
        const std::filesystem::path staged =
            std::filesystem::temp_directory_path() / ("quillo-biz-install-" + std::to_string(::getpid()));
        std::filesystem::create_directories(staged);
        std::error_code ignored;
        source = std::getenv("QUILLOPAX_INSTALL");
        for (const char* folder : {"menu", "face"})
            std::filesystem::create_directory_symlink(source + "/" + folder, staged / folder, ignored);
        std::filesystem::create_directory_symlink(std::getenv("QUILLO_THEME"), staged / "theme", ignored);
        ::setenv("QUILLOPAX_INSTALL", staged.c_str(), 1);
        GroupPages::SetUp();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
    }
    void TearDown() override {
        ClusterHost::Get() = ClusterHost{};
        GroupPages::TearDown();
        ::setenv("QUILLOPAX_INSTALL", source.c_str(), 1);
    }
    // Boxes are recorded as "style text", with " owned" when they have an owner, and answered with the first button.
    void RecordBoxes() {
        ClusterHost::Get().messageBox = [this](HWND owner, const std::wstring& text, const std::wstring&, UINT style) {
            boxes.push_back(std::to_wstring(style) + L" " + text + (owner ? L" owned" : L""));
            return 1;
        };
    }

    // A picture of three vertical (or horizontal) thirds: red, green, blue.
    std::wstring ThirdsPicture(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int third = width > height ? x * 3 / width : y * 3 / height;
                image.setPixel(x, y, third == 0 ? qRgb(255, 0, 0) : third == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
            }
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("thirds-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return path.wstring();
    }

    // The calls of the fake core since the last look that begin with the prefix.
    std::vector<std::wstring> Calls(const std::wstring& prefix) {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : core.Lines())
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        core.ClearLines();
        return lines;
    }
    // Two categories of the core: 娱乐 (1) with 音乐 (11), 金融理财 (2) with 股票 (21) and 基金 (22).
    void SeedCategories() {
        core.pgroupCategories = std::vector<FakeZqCore::PGroupCategoryRecord>{
            {L"1", L"娱乐", {{L"11", L"音乐"}}}, {L"2", L"金融理财", {{L"21", L"股票"}, {L"22", L"基金"}}}};
    }

    std::string source;
    FakeZqCore core;
    FakeCoreLink link;
    std::vector<std::wstring> boxes;
};

}  // namespace quillo::test
