// Reading and writing CXmlDoc files: byte-order marks, declared encodings, the UTF-8 test and code pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/CodePageNames.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/XmlResults.h"

namespace Util {

// The size is tested before appending, so an element that crosses the limit is still written whole
// and the result text is not cut inside a tag. Later results are then dropped silently. Element
// and attribute names go in unescaped, so callers pass plain XML names.
void AppendXmlResult(std::wstring& results, const wchar_t* name,
                     const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes) {
    if (results.size() > 999) return;
    results += L"<";
    results += name;
    for (const auto& [attribute, value] : attributes) {
        results += L" ";
        results += attribute;
        // Values such as declared encoding names come from the file being read, so quotes and
        // markup characters in them must be escaped.
        results += L"=\"" + CXmlDoc::EscapeText(value, true, false) + L"\"";
    }
    results += L"/>";
}

}  // namespace Util

namespace {

constexpr int kUtf32 = 65005;

// The error number arrives by value, so errno cannot change between the call and the two places
// that use it here.
void FileError(std::wstring& results, int error) {
    Util::AppendXmlResult(results, L"file_error",
                          {{L"msg", Util::Utf8ToWide(std::strerror(error))}, {L"n", std::to_wstring(error)}});
}

bool IsAsciiSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Changes ASCII letters only, one character for one. The length stays the same, which lets callers
// search the lowered copy and use the offsets in the original text.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return text;
}

// The value of an attribute inside a tag's text (quoted or not); empty when absent.
std::wstring AttributeOf(const std::wstring& tag, const std::wstring& name) {
    // The search runs on the lowered copy, while the value is cut from the original tag and so
    // keeps its case.
    const std::wstring lower = Lower(tag);
    size_t from = 0;
    for (;;) {
        const size_t at = lower.find(Lower(name), from);
        if (at == std::wstring::npos) return std::wstring();
        from = at + 1;
        // A match counts only after whitespace. In a meta tag with http-equiv="Content-Type", a
        // search for "content" passes over the quoted value because a quote stands before it.
        if (at == 0 || !IsAsciiSpace(tag[at - 1])) continue;
        size_t i = at + name.size();
        while (i < tag.size() && IsAsciiSpace(tag[i])) ++i;
        // Without an equals sign next, the match is a longer name or a bare word, and the search
        // goes on one character further.
        if (i >= tag.size() || tag[i] != L'=') continue;
        ++i;
        while (i < tag.size() && IsAsciiSpace(tag[i])) ++i;
        if (i < tag.size() && (tag[i] == L'"' || tag[i] == L'\'')) {
            // With no closing quote the value runs to the end of the tag.
            const size_t close = tag.find(tag[i], i + 1);
            return tag.substr(i + 1, close == std::wstring::npos ? std::wstring::npos : close - i - 1);
        }
        // An unquoted value ends at whitespace or at the first >, ? or /, so encoding=gbk?> gives
        // gbk.
        size_t end = i;
        while (end < tag.size() && !IsAsciiSpace(tag[end]) && tag[end] != L'>' && tag[end] != L'?' && tag[end] != L'/') ++end;
        return tag.substr(i, end - i);
    }
}

// Tests whether the bytes have the shape of UTF-8. It stops at the first zero byte; plain ASCII
// and empty input pass.
bool IsUtf8(const unsigned char* bytes, size_t size) {
    size_t i = 0;
    while (i < size && bytes[i] != 0) {
        const unsigned char b = bytes[i++];
        if (b < 0x80) continue;
        int more;
        // The first clear bit below the top two tells how many bytes follow. For E5 AE 8B, bit
        // 0x20 of E5 is set and bit 0x10 is clear, so two more bytes are expected.
        if (!(b & 0x20)) more = 1;
        else if (!(b & 0x10)) more = 2;
        else if (!(b & 0x08)) more = 3;
        else return false;
        for (; more > 0; --more) {
            // A sequence broken off by the end of the data fails the test too.
            if (i >= size || bytes[i] < 0x80) return false;
            ++i;
        }
    }
    return true;
}

// Pages for which the writer does not ask about lost characters. For UTF-7 and UTF-8 (65000 and
// 65001) WideCharToMultiByte fails when given a used-default pointer, so the caller must pass
// null.
bool NoLossPage(int cp) {
    return (cp >= 50220 && cp <= 50222) || cp == 50225 || cp == 50227 || cp == 50229 || cp == 52936 ||
           cp == 54936 || (cp >= 57002 && cp <= 57011) || cp == 65000 || cp == 65001;
}

// The code page for converting: the table's page, the ANSI page for no name or an unknown one, and the ANSI page
// for a page without converter.
int ReadingPage(const std::wstring& encoding) {
    int cp = GetCodePageFromName(encoding);
    // Covers both answers without a page: 0 for an empty name and -1 for an unknown one.
    if (cp <= 0) cp = 936;
    // 65005 skips the validity test because the caller handles that page without the Windows
    // converter.
    if (cp != kUtf32 && !IsValidCodePage(static_cast<UINT>(cp))) cp = 936;
    return cp;
}

// Joins surrogate pairs into one wchar_t, which must therefore be 32 bits wide. D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD.
std::wstring FromUtf16Units(const std::vector<char16_t>& units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // The low half was used up with the high half; without this step it would be read
            // again as a lone surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += L'\uFFFD';
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

}  // namespace

int GetCodePageFromName(const std::wstring& name) {
    // This prefix test comes before lowering and is case-sensitive, so "UTF-32LE" matches here
    // while "utf-32" goes on to the table.
    if (name.compare(0, 6, L"UTF-32") == 0) return kUtf32;
    if (name.empty()) return 0;
    if (name.size() > 99) return -1;
    std::string key;
    for (wchar_t c : name) {
        // A name with a character outside ASCII is refused at once, which also keeps the narrowing
        // cast below free of loss.
        if (c >= 128) return -1;
        key += static_cast<char>(c >= L'A' && c <= L'Z' ? c + 32 : c);
    }
    const auto* begin = std::begin(Util::codepagenames::kCodePageNames);
    const auto* end = std::end(Util::codepagenames::kCodePageNames);
    // The binary search needs the table sorted by strcmp order with lowercase names. An entry out
    // of order could make other names impossible to find.
    const auto* found = std::lower_bound(begin, end, key, [](const auto& entry, const std::string& k) {
        return std::strcmp(entry.name, k.c_str()) < 0;
    });
    // lower_bound gives the first entry not less than the key, which may be a different name, so
    // equality is still tested.
    return found != end && key == found->name ? found->codePage : -1;
}

// Finds the encoding a document names for itself: first in the XML declaration, otherwise in the
// content-type meta tag of an HTML head. Empty when neither names one.
std::wstring DetectDeclaredEncoding(const std::wstring& text) {
    // The character after "<?xml" must be whitespace or a question mark, so "<?xml-stylesheet" is
    // not taken for a declaration. A declaration without an encoding gives an empty answer and no
    // HTML search follows.
    if (text.compare(0, 5, L"<?xml") == 0 && text.size() > 5 && (IsAsciiSpace(text[5]) || text[5] == L'?')) {
        const size_t end = text.find(L"?>");
        return AttributeOf(text.substr(0, end), L"encoding");
    }
    bool html = false;
    size_t i = 0;
    while ((i = text.find(L'<', i)) != std::wstring::npos) {
        // Comments are skipped as a whole, since a > or a tag inside one would otherwise be read
        // as markup.
        if (text.compare(i, 4, L"<!--") == 0) {
            const size_t e = text.find(L"-->", i + 4);
            if (e == std::wstring::npos) break;
            i = e + 3;
            continue;
        }
        const size_t close = text.find(L'>', i);
        if (close == std::wstring::npos) break;
        const std::wstring tag = text.substr(i, close + 1 - i);
        i = close + 1;
        if (tag.size() < 3 || tag[1] == L'!' || tag[1] == L'?') continue;
        const bool endTag = tag[1] == L'/';
        size_t n = endTag ? 2 : 1;
        const size_t nameStart = n;
        while (n < tag.size() && !IsAsciiSpace(tag[n]) && tag[n] != L'>' && tag[n] != L'/') ++n;
        const std::wstring name = Lower(tag.substr(nameStart, n - nameStart));
        if (endTag) {
            // Once the head has closed, a meta tag no longer counts.
            if (html && name == L"head") break;
            continue;
        }
        if (!html) {
            // The first start tag must be html. Any other root ends the search, so ordinary XML
            // without a declaration costs one tag.
            if (name != L"html") break;
            html = true;
            continue;
        }
        // From content="text/html; charset=gb2312" the steps below take what follows the equals
        // sign after "charset", up to whitespace, a semicolon or a quote: gb2312. A meta tag
        // without charset lets the scan continue.
        if (name == L"meta" && Lower(AttributeOf(tag, L"http-equiv")) == L"content-type") {
            const std::wstring content = AttributeOf(tag, L"content");
            const size_t charset = Lower(content).find(L"charset");
            if (charset == std::wstring::npos) continue;
            size_t v = content.find(L'=', charset);
            if (v == std::wstring::npos) continue;
            ++v;
            while (v < content.size() && IsAsciiSpace(content[v])) ++v;
            size_t e = v;
            while (e < content.size() && !IsAsciiSpace(content[e]) && content[e] != L';' && content[e] != L'"') ++e;
            return content.substr(v, e - v);
        }
    }
    return std::wstring();
}

// Picks the encoding in this order: byte-order mark, declaration near the start, UTF-8 when the
// first byte is <, the UTF-8 test, and last the ANSI page. The mark found is left in flags, where
// WriteXmlTextFile uses it to save in the same form. Each step adds an element to results.
bool ReadXmlTextFile(const std::wstring& path, std::wstring& text, std::wstring& results, int& flags) {
    using Util::AppendXmlResult;
    text.clear();
    flags &= ~(CXmlDoc::MDF_UTF8PREAMBLE | CXmlDoc::MDF_UTF16LEFILE | CXmlDoc::MDF_UTF16BEFILE);
    // Exits go through here so that the two busy flags are cleared on failure as well as on
    // success.
    auto done = [&](bool ok) {
        flags &= ~(CXmlDoc::MDF_READFILE | CXmlDoc::MDF_WRITEFILE);
        return ok;
    };
    const int fd = ::open(Util::ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FileError(results, errno);
        return done(false);
    }
    struct stat st;
    // Type and size are checked before the buffer is allocated. A file of exactly kMaxFileBytes is
    // still accepted.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > CXmlDoc::kMaxFileBytes) {
        const int error = ::fstat(fd, &st) != 0 ? errno : (!S_ISREG(st.st_mode) ? EISDIR : EFBIG);
        ::close(fd);
        FileError(results, error);
        return done(false);
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file became shorter after fstat. That counts as a failure below, so a
        // partly read file is not returned as a document.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Taken before close, which may itself change errno. An empty file gives 0 here and goes on as
    // an empty text.
    const int readError = got < bytes.size() ? (errno != 0 ? errno : EIO) : 0;
    ::close(fd);
    if (readError != 0) {
        FileError(results, readError);
        return done(false);
    }
    std::wstring encoding;
    size_t offset = 0;
    size_t unit = 1;
    bool bigEndian = false;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        flags |= CXmlDoc::MDF_UTF8PREAMBLE;
        encoding = L"UTF-8";
        offset = 3;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        flags |= CXmlDoc::MDF_UTF16LEFILE;
        encoding = L"UTF-16LE";
        offset = 2;
        unit = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        flags |= CXmlDoc::MDF_UTF16BEFILE;
        encoding = L"UTF-16BE";
        offset = 2;
        unit = 2;
        bigEndian = true;
    }
    if (offset != 0) AppendXmlResult(results, L"bom", {});
    if (offset == 0) {
        // Encoding names are ASCII, so the head can be read as UTF-8 whatever the real code page
        // is. A declaration that lies beyond the first 1024 bytes is not seen.
        const size_t head = std::min<size_t>(bytes.size(), 1024);
        encoding = DetectDeclaredEncoding(Util::Utf8ToWide(std::string(bytes.begin(), bytes.begin() + static_cast<long>(head))));
        // Markup without a declaration counts as UTF-8, the XML default. The UTF-8 test further
        // down therefore runs just for files that begin with something else.
        if (encoding.empty() && !bytes.empty() && bytes[0] == '<') encoding = L"UTF-8";
    }
    // In a two-byte encoding an odd last byte is ignored: 7 bytes with a 2-byte mark give (7 - 2)
    // / 2 = 2 units.
    const size_t units = (bytes.size() - offset) / unit;
    AppendXmlResult(results, L"read", {{L"encoding", encoding}, {L"length", std::to_wstring(units)}});
    if (unit == 2) {
        std::vector<char16_t> wide;
        wide.reserve(units);
        size_t nulls = 0;
        for (size_t k = 0; k < units; ++k) {
            const unsigned char a = bytes[offset + 2 * k], b = bytes[offset + 2 * k + 1];
            // The bytes are combined by value, so the result does not depend on the byte order of
            // the host: 4E 2D in a big-endian file gives U+4E2D.
            const char16_t u = bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
            if (u == 0) {
                ++nulls;
                continue;
            }
            wide.push_back(u);
        }
        if (nulls != 0) AppendXmlResult(results, L"nulls_removed", {{L"count", std::to_wstring(nulls)}});
        if (bigEndian) AppendXmlResult(results, L"endian_swap", {});
        text = FromUtf16Units(wide);
        return done(true);
    }
    std::string content(bytes.begin() + static_cast<long>(offset), bytes.end());
    const size_t before = content.size();
    content.erase(std::remove(content.begin(), content.end(), '\0'), content.end());
    if (content.size() != before) {
        AppendXmlResult(results, L"nulls_removed", {{L"count", std::to_wstring(before - content.size())}});
    }
    // If the test fails, the name stays empty and ReadingPage chooses page 936. If it passes, a
    // second read element carries the detected name.
    if (encoding.empty()) {
        AppendXmlResult(results, L"utf8_detection", {});
        if (IsUtf8(reinterpret_cast<const unsigned char*>(content.data()), content.size())) {
            encoding = L"UTF-8";
            AppendXmlResult(results, L"read", {{L"encoding", encoding}, {L"length", std::to_wstring(units)}});
        }
    }
    const int cp = ReadingPage(encoding);
    if (cp == kUtf32) {
        for (size_t k = 0; k + 3 < content.size(); k += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(content.data() + k);
            const char32_t c = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<char32_t>(p[3]) << 24);
            text += (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? L'?' : static_cast<wchar_t>(c);
        }
    } else if (!content.empty()) {
        // The first call asks for the length and the second fills the text. The file limit of 64
        // MiB keeps the size within int.
        const int n = MultiByteToWideChar(static_cast<UINT>(cp), 0, content.data(), static_cast<int>(content.size()),
                                          nullptr, 0);
        text.resize(static_cast<size_t>(std::max(n, 0)));
        if (n > 0) {
            MultiByteToWideChar(static_cast<UINT>(cp), 0, content.data(), static_cast<int>(content.size()), text.data(), n);
        }
    }
    AppendXmlResult(results, L"converted_to", {{L"encoding", L"UTF-16"}, {L"length", std::to_wstring(text.size())}});
    return done(true);
}

// Builds all bytes in memory before touching the disk, so a conversion that is refused leaves the
// target alone. A mark flag outranks the encoding declared in the text; with neither, UTF-8 is
// used.
bool WriteXmlTextFile(const std::wstring& path, const std::wstring& text, std::wstring& results, int& flags) {
    using Util::AppendXmlResult;
    auto done = [&](bool ok) {
        flags &= ~(CXmlDoc::MDF_READFILE | CXmlDoc::MDF_WRITEFILE);
        return ok;
    };
    std::string bytes;
    std::wstring encoding;
    size_t units = 0;
    if (flags & (CXmlDoc::MDF_UTF8PREAMBLE | CXmlDoc::MDF_UTF16LEFILE | CXmlDoc::MDF_UTF16BEFILE)) {
        if (flags & CXmlDoc::MDF_UTF8PREAMBLE) {
            encoding = L"UTF-8";
            bytes = "\xEF\xBB\xBF";
        } else if (flags & CXmlDoc::MDF_UTF16LEFILE) {
            encoding = L"UTF-16LE";
            bytes = "\xFF\xFE";
        } else {
            encoding = L"UTF-16BE";
            bytes = "\xFE\xFF";
        }
    } else {
        encoding = DetectDeclaredEncoding(text);
        if (encoding.empty()) encoding = L"UTF-8";
    }
    // Follows the same precedence as the chain above: when several mark flags are set, UTF-8 wins
    // over UTF-16, and little-endian over big-endian.
    const bool utf16 = (flags & (CXmlDoc::MDF_UTF16LEFILE | CXmlDoc::MDF_UTF16BEFILE)) != 0 &&
                       !(flags & CXmlDoc::MDF_UTF8PREAMBLE);
    if (utf16) {
        const bool big = !(flags & CXmlDoc::MDF_UTF16LEFILE);
        auto put = [&](char16_t u) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
            ++units;
        };
        for (wchar_t wc : text) {
            const auto c = static_cast<char32_t>(wc);
            if (c > 0xFFFF && c <= 0x10FFFF) {
                // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits 0x3D give D83D and its lower
                // ten bits 0x200 give DE00, the reverse of FromUtf16Units.
                put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                put(c > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(c));
            }
        }
        if (big) AppendXmlResult(results, L"endian_swap", {});
    } else if (!text.empty()) {
        int cp = GetCodePageFromName(encoding);
        // The same fallback as in ReadingPage, so a file with an unknown encoding name is written
        // back in the page it was read with.
        if (cp <= 0) cp = 936;
        AppendXmlResult(results, L"converted_from", {{L"encoding", L"UTF-16"}, {L"length", std::to_wstring(text.size())}});
        if (cp == kUtf32) {
            for (wchar_t wc : text) {
                const auto c = static_cast<uint32_t>(wc);
                for (int k = 0; k < 4; ++k) bytes += static_cast<char>((c >> (8 * k)) & 0xFF);
            }
            units = text.size() * 4;
        } else {
            // Reading falls back to page 936 here, but a save fails instead, because the bytes
            // would not match the encoding the document declares.
            if (!IsValidCodePage(static_cast<UINT>(cp))) {
                AppendXmlResult(results, L"file_error",
                                {{L"msg", L"no converter for code page " + std::to_wstring(cp)}, {L"n", L"22"}});
                return done(false);
            }
            // 1200 and 1201 are the UTF-16 pages, which have no characters to lose.
            const bool reportLoss = !NoLossPage(cp) && cp != 1200 && cp != 1201;
            BOOL usedDefault = FALSE;
            const int n = WideCharToMultiByte(static_cast<UINT>(cp), 0, text.data(), static_cast<int>(text.size()),
                                              nullptr, 0, nullptr, reportLoss ? &usedDefault : nullptr);
            std::string converted(static_cast<size_t>(std::max(n, 0)), '\0');
            if (n > 0) {
                WideCharToMultiByte(static_cast<UINT>(cp), 0, text.data(), static_cast<int>(text.size()),
                                    converted.data(), n, nullptr, nullptr);
            }
            // Loss is reported but does not stop the save; replaced characters are written as the
            // page's default character.
            if (reportLoss && usedDefault) AppendXmlResult(results, L"conversion_loss", {});
            bytes += converted;
            units = converted.size();
        }
    }
    // A temporary file beside the target, renamed over it once complete: a failed save keeps the old file.
    const std::string target = Util::ToFsPath(path);
    // In the same folder the final rename stays within one file system, where it replaces the
    // target in a single step. mkostemp writes the real name over the X characters in this string,
    // and the later calls use it.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        FileError(results, errno);
        return done(false);
    }
    // mkostemp creates the file with mode 0600, so an existing target's permission bits are copied
    // to keep them across the save. A new file stays readable by its owner only.
    struct stat st;
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
    size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a power loss could leave the target's name on
    // an incomplete file.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // close can report a late write error, so its answer counts too, but an earlier error is kept
    // as the one to report.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        FileError(results, error);
        return done(false);
    }
    // The length leaves out the byte-order mark. It counts 16-bit units for UTF-16 with a mark and
    // bytes otherwise.
    AppendXmlResult(results, L"write", {{L"encoding", encoding}, {L"length", std::to_wstring(units)}});
    return done(true);
}
