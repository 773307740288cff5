// The fixture of the group windows' logic tests: an install folder of the source's menus and theme, the fake core
// with agent 1 signed in, and the group windows' pages as the user sees them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

    std::string source;
    FakeZqCore core;
    FakeCoreLink link;
    std::vector<std::wstring> boxes;
};

}  // namespace quillo::test
