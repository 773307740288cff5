// Movie files for tests of the movie player and its hosts: a private folder per test, files written with a mode, the
// player's XML format, and the files a player must refuse (each with the reason its log line gives). Header-only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillo::test {

class MovieFolder {
public:
    MovieFolder()
        : dir_(std::filesystem::temp_directory_path() /
               ("quillo-flash-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~MovieFolder() { std::filesystem::remove_all(dir_); }
    MovieFolder(const MovieFolder&) = delete;
    MovieFolder& operator=(const MovieFolder&) = delete;

    // A file with the content and mode; its wide path.
    std::wstring Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return Wide(path.string());
    }
    std::wstring Folder() const { return Wide(dir_.string()); }

    static std::string Movie(const std::string& scene, const std::string& data = "<card city='北京'/>",
                             const std::string& version = "1") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quillo-movie version=\"" + version + "\" scene=\"" + scene +
               "\" width=\"40\" height=\"20\" bgcolor=\"#FFFFFF\">" + data + "</quillo-movie>\n";
    }

    struct Refused {
        const char* what;
        std::wstring path;
        const char* reason;
    };
    // Movies that must fail for a player on which scene is registered and otherScene only on another player.
    std::vector<Refused> RefusedMovies(const std::string& scene, const std::string& otherScene) const {
        std::string deep;
        for (int i = 0; i < 16; ++i) deep += "<d>";
        for (int i = 0; i < 16; ++i) deep += "</d>";
        const std::string good = Movie(scene);
        return {
            {"outside format", Write("a.swf", std::string("FWS\x0A\x10\x00\x00\x00", 8) + std::string(64, 'x')),
             "not a movie"},
            {"http URL", L"http://example.com/card.xml", "not a local path"},
            {"file URL", L"file://" + Write("b.xml", good), "not a local path"},
            {"relative path", L"card.xml", "not an absolute path"},
            {"folder", Folder(), "not a regular file"},
            {"300 KiB", Write("c.xml", Movie(scene, std::string(300 * 1024, ' '))), "too large"},
            {"writable by others", Write("d.xml", good, 0666), "writable by others"},
            {"DOCTYPE", Write("e.xml", "<!DOCTYPE quillo-movie>" + good), "DOCTYPE"},
            {"depth 17", Write("f.xml", Movie(scene, deep)), "too deep"},
            {"version 2", Write("g.xml", Movie(scene, "", "2")), "unknown version"},
            {"scene of another player", Write("h.xml", Movie(otherScene)), "no scene"},
        };
    }

private:
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    std::filesystem::path dir_;
};

}  // namespace quillo::test
