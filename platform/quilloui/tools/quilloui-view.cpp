// quilloui-view: shows what a QuilloUI layout looks like.
//   quilloui-view LAYOUT --out FILE.png [--theme FOLDER] [--size WxH] [--set id=text]... [--state id=bits]...
//       renders the layout offscreen to a PNG file;
//   quilloui-view --check FOLDER [--theme FOLDER]
//       validates every layout (*.xml holding a <window>) and resource file below the folder; exit code 1 when any
//       is refused (the reasons are printed with file and line);
//   quilloui-view LAYOUT [--theme FOLDER] ...
//       shows the window and prints every event until it is closed.
#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>

namespace {

// Exit code 2 marks a wrong command line, so a script can tell it from 1, which stands for a
// refused layout, theme or rendering.
int Usage() {
    std::fprintf(stderr,
                 "usage: quilloui-view LAYOUT [--out FILE.png] [--theme FOLDER] [--size WxH] [--set id=text] "
                 "[--state id=bits]\n       quilloui-view --check FOLDER [--theme FOLDER]\n");
    return 2;
}

// The bytes are read as UTF-8, which is how QString::fromStdString takes a std::string.
std::wstring Wide(const std::string& text) { return QString::fromStdString(text).toStdWString(); }

// False only when a resource.xml exists and is refused. No folder, or a folder without that file,
// counts as success, so a theme may consist of other files alone.
bool LoadTheme(ns_quillo_ui::iresources* resources, const std::string& folder) {
    if (folder.empty()) return true;
    const std::string theme = std::filesystem::absolute(folder).string();
    resources->set_folder(Wide(theme).c_str());
    const auto file = std::filesystem::path(theme) / "resource.xml";
    return !std::filesystem::exists(file) || resources->load(Wide(file.string()).c_str());
}

// Sorts the paths so that the report comes out in the same order on each run, whatever order the
// directory walk yields. The return value serves as the exit code; a folder with nothing to check
// gives 0.
int Check(ns_quillo_ui::ifactory* factory, const std::string& folder) {
    int refused = 0, checked = 0;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".xml") files.push_back(std::filesystem::absolute(entry.path()));
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        // Only the first 512 bytes decide what kind of file it is. A 200-byte file sets gcount to
        // 200, and the buffer shrinks to that, so no padding zeros are searched.
        std::string head(512, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(in.gcount()));
        bool ok = true;
        // Tested before <window, so a file that has both tags in its head is loaded as resources.
        // It goes into the same resources object that the theme was loaded into.
        if (head.find("<resources") != std::string::npos) {
            ok = factory->get_resources()->load(Wide(path.string()).c_str());
        } else if (head.find("<window") != std::string::npos) {
            ns_quillo_ui::iwindow* window = factory->get_builder()->create_window(Wide(path.string()).c_str(), nullptr, nullptr);
            ok = window != nullptr;
            // The window exists only to prove that the layout builds, so it is destroyed before
            // the next file.
            if (window) factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
        } else {
            // Other XML files are neither counted nor printed.
            continue;
        }
        ++checked;
        if (!ok) ++refused;
        std::printf("%s %s\n", ok ? "ok     " : "REFUSED", path.string().c_str());
    }
    std::printf("%d checked, %d refused\n", checked, refused);
    return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string layout, out, theme, check;
    int width = 0, height = 0;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::pair<int, unsigned>> states;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it, so the loop doesn't read it as an
        // option. At the end of the line it gives an empty string, which --size, --set and --state
        // turn into the usage message.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--out") out = next();
        else if (arg == "--theme") theme = next();
        else if (arg == "--check") check = next();
        else if (arg == "--size") {
            // "640x480" fills both numbers; "640" fills just one and "0x480" has no width, so both
            // end in Usage.
            if (std::sscanf(next().c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return Usage();
        } else if (arg == "--set" || arg == "--state") {
            const std::string value = next();
            // Splits at the first '=', so the text may hold more of them: "12=a=b" sets control 12
            // to "a=b". State bits are parsed with base 0, so "0x10" means 16.
            const auto eq = value.find('=');
            if (eq == std::string::npos) return Usage();
            const int id = std::atoi(value.substr(0, eq).c_str());
            if (arg == "--set") texts.push_back({id, value.substr(eq + 1)});
            else states.push_back({id, static_cast<unsigned>(std::strtoul(value.substr(eq + 1).c_str(), nullptr, 0))});
        } else if (!arg.empty() && arg[0] != '-' && layout.empty()) {
            layout = arg;
        } else {
            return Usage();
        }
    }
    if (layout.empty() && check.empty()) return Usage();
    // Must come before QApplication, which picks its platform plugin when constructed. The final 0
    // keeps a value that the environment already has.
    if (!out.empty() || !check.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qwin32::AttachUiBackend();
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    if (!LoadTheme(factory->get_resources(), theme)) return 1;
    if (!check.empty()) {
        const int result = Check(factory, check);
        qwin32::DetachUiBackend();
        return result;
    }

    ns_quillo_ui::iwindow* window = factory->get_builder()->create_window(Wide(std::filesystem::absolute(layout).string()).c_str(), nullptr, nullptr);
    if (!window) return 1;
    if (width > 0) SetWindowPos(window->get_hwnd(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    // Texts are applied before states, whatever their order on the command line. An id that the
    // layout lacks is skipped silently.
    for (const auto& [id, text] : texts)
        if (auto* control = window->get_root()->find_child(id)) control->set_text(Wide(text).c_str(), 1);
    // The bits and their complement go in together, so each bit is named in exactly one of the two
    // arguments.
    for (const auto& [id, bits] : states)
        if (auto* control = window->get_root()->find_child(id)) control->set_state(bits, ~bits);
    int result = 0;
    if (!out.empty()) {
        result = qquilloui::RenderWindowToPng(window, out) ? 0 : 1;
        factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    } else {
        // Installed before run_modal, which holds this thread until the window closes.
        qquilloui::SetEventObserver([](ns_quillo_ui::iwindow*, unsigned message, WPARAM wparam, LPARAM lparam,
                                       ns_quillo_ui::icontrol* control) {
            // For these two events a non-null lparam is read as a pointer to a wide string; for
            // others it is printed as a plain number.
            const bool text = (message == ns_quillo_ui::kEventTextChanged || message == ns_quillo_ui::kEventLinkClick) && lparam;
            if (text)
                std::printf("event %u wparam %lld text \"%s\" control %d\n", message, static_cast<long long>(wparam),
                            QString::fromStdWString(reinterpret_cast<const wchar_t*>(lparam)).toStdString().c_str(),
                            control ? control->get_id() : 0);
            else
                std::printf("event %u wparam %lld lparam %lld control %d\n", message, static_cast<long long>(wparam),
                            static_cast<long long>(lparam), control ? control->get_id() : 0);
            // Output to a pipe is block buffered, so without this the events would show up late.
            std::fflush(stdout);
        });
        window->center();
        window->run_modal();
    }
    qwin32::DetachUiBackend();
    return result;
}
