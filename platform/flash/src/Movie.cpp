// Movie files: a local file the user controls, in the player's format, naming a scene.
#include "Movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "Text.h"

namespace qflash {

namespace {

// Loads a movie description in two stages. ReadMovieFile checks the path, opens the file, checks
// the opened descriptor and reads a bounded number of bytes; ParseMovie then checks the XML root
// and its attributes and builds the Movie. Each refusal sets a reason, and the caller's Movie is
// assigned only after all checks have passed, so a failed load leaves it as it was.
constexpr size_t kMaxMovieBytes = 256 * 1024;

bool Dimension(const XmlElement& root, const char* name, int* value) {
    const std::string* text = root.Attribute(name);
    // Four characters are enough for the largest value, 4096; "0800" is read as 800, while "4097"
    // and "0" fail the range test below.
    if (!text || text->empty() || text->size() > 4) return false;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), *value);
    return ec == std::errc() && end == text->data() + text->size() && *value >= 1 && *value <= 4096;
}

bool Colour(const std::string* text, unsigned* rgb) {
    // Exactly a hash and six hex digits: "#3366CC" gives 0x3366CC, to which ParseMovie adds full
    // opacity, making 0xFF3366CC.
    if (!text || text->size() != 7 || (*text)[0] != '#') return false;
    const auto [end, ec] = std::from_chars(text->data() + 1, text->data() + 7, *rgb, 16);
    return ec == std::errc() && end == text->data() + 7;
}

// A scheme is letters, digits, '+', '-' or '.' after a first letter, then ':'.
bool HasScheme(const std::wstring& path) {
    const size_t colon = path.find(L':');
    if (colon == std::wstring::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = path[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        // Any other character before the colon, such as a slash, means that the colon is part of
        // an ordinary path. A drive prefix like "C:" does count as a scheme.
        if (!letter && (i == 0 || !((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) return false;
    }
    return true;
}

}  // namespace

bool ParseMovie(std::string_view bytes, Movie* movie, std::string* reason) {
    XmlElement root;
    std::string error;
    if (!ParseXml(bytes, XmlLimits{kMaxMovieBytes, 16, 4096}, &root, &error)) {
        *reason = "not a movie: " + error;
        return false;
    }
    if (root.name != "quillo-movie") {
        *reason = "not a movie: root element";
        return false;
    }
    const std::string* version = root.Attribute("version");
    if (!version || *version != "1") {
        *reason = "unknown version";
        return false;
    }
    const std::string* scene = root.Attribute("scene");
    Movie parsed;
    unsigned rgb = 0;
    if (!scene || scene->empty() || !Dimension(root, "width", &parsed.width) ||
        !Dimension(root, "height", &parsed.height) || !Colour(root.Attribute("bgcolor"), &rgb)) {
        *reason = "bad movie attributes";
        return false;
    }
    // Copied before root is moved away below, because scene points into root's attributes.
    parsed.scene = *scene;
    parsed.bgcolor = 0xFF000000u | rgb;
    parsed.data = std::move(root);
    *movie = std::move(parsed);
    return true;
}

bool ReadMovieFile(const std::wstring& path, Movie* movie, std::string* reason) {
    if (path.empty() || HasScheme(path)) {
        *reason = "not a local path";
        return false;
    }
    if (path[0] != L'/') {
        *reason = "not an absolute path";
        return false;
    }
    const std::string local = Utf8(path);
    // open stops at the first zero character, so a path holding one would name a different file
    // from the one given.
    if (local.find('\0') != std::string::npos) {
        *reason = "not a local path";
        return false;
    }
    // The checks look at the opened file itself, so that it cannot change between them and the reading.
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *reason = "cannot open";
        return false;
    }
    struct stat st{};
    std::string bytes;
    bool ok = false;
    // O_NONBLOCK above keeps the open from waiting on a FIFO, which this test then refuses. The
    // file must belong to the effective user or to root, and neither group nor others may have
    // write permission.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = "not a regular file";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        *reason = "owned by another user";
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *reason = "writable by others";
    } else if (st.st_size > static_cast<off_t>(kMaxMovieBytes)) {
        *reason = "too large";
    } else {
        // One byte more than the limit, so that a file that grew after fstat is noticed: filling
        // the buffer ends the loop with ok still false.
        bytes.resize(kMaxMovieBytes + 1);
        size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Only a read of zero bytes, the end of the file, counts as success; a negative
                // result is an error.
                ok = n == 0;
                break;
            }
            got += static_cast<size_t>(n);
            if (got == bytes.size()) break;
        }
        bytes.resize(got);
        if (!ok) {
            *reason = "cannot read";
        } else if (got > kMaxMovieBytes) {
            *reason = "too large";
            ok = false;
        }
    }
    ::close(fd);
    return ok && ParseMovie(bytes, movie, reason);
}

}  // namespace qflash
