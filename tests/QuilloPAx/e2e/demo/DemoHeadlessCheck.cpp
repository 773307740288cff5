// DemoHeadless: runs scripts/run-demo --headless with two clients against a build tree and checks what it left:
// exit 0, each client's pictures (none of one colour only), its events with the sign-in announced and its log
// without a theme image that could not be found.
// Usage: demo_headless_check RUN_DEMO BUILD_DIR OUT_DIR. Exit 0 when all holds, 1 otherwise (the reasons on stderr).
#include <sys/wait.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool OneColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_headless_check RUN_DEMO BUILD_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[3];
    std::filesystem::remove_all(out);
    const std::string command = std::string("'") + argv[1] + "' --headless '" + out.string() + "' --clients 2 --build '" +
                                argv[2] + "'";
    const int status = std::system(command.c_str());
    bool ok = true;
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "run-demo failed (status %d)\n", status);
        ok = false;
        // The clients' own output says which step failed or how a client ended.
        for (int n = 1; n <= 2; ++n) {
            std::ifstream log(out / ("client-" + std::to_string(n) + ".log"));
            std::fprintf(stderr, "--- client-%d.log\n%s\n", n,
                         std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>()).c_str());
        }
    }
    for (int n = 1; n <= 2; ++n) {
        const std::filesystem::path shots = out / ("client-" + std::to_string(n));
        int pictures = 0;
        if (std::filesystem::is_directory(shots)) {
            for (const auto& entry : std::filesystem::directory_iterator(shots)) {
                if (entry.path().extension() != ".png") continue;
                ++pictures;
                const QImage image(QString::fromStdString(entry.path().string()));
                if (image.isNull() || OneColour(image)) {
                    std::fprintf(stderr, "%s is empty or of one colour\n", entry.path().c_str());
                    ok = false;
                }
            }
        }
        if (pictures == 0) {
            std::fprintf(stderr, "client %d left no picture\n", n);
            ok = false;
        }
        std::ifstream events(out / ("client-" + std::to_string(n) + ".events"));
        const std::string text((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
        if (text.find("OnUserStateChange(1)") == std::string::npos) {
            std::fprintf(stderr, "client %d's events lack the sign-in\n", n);
            ok = false;
        }
        std::ifstream log(out / ("client-" + std::to_string(n) + ".log"));
        for (std::string line; std::getline(log, line);) {
            if (line.find("quilloui: image not found") == std::string::npos) continue;
            std::fprintf(stderr, "client %d: %s\n", n, line.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
