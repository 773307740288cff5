/*
 * Builds one export file under a temporary name in the target folder and links it to its final
 * name once the content is on disk. Open creates the file and writes the byte order mark and, for
 * XML, the opening element; rows then pass through Put, and Commit ends the element, syncs, closes
 * and links. The first failed write sets m_failed, after which Put writes nothing more and Commit
 * discards the file. The free functions prepare names, dates and escaped text.
 */
#include "HistoryLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "QuilloPAx/Main/util/HostText.h"

namespace history_export {

namespace {

constexpr size_t kMaxNameBytes = 200;

// Relies on a wchar_t that holds a whole code point, so a surrogate value cannot be half of a pair
// and is refused.
bool XmlAllowed(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    if (u == 0x9 || u == 0xA || u == 0xD) return true;
    if (u < 0x20) return false;
    if (u >= 0xD800 && u <= 0xDFFF) return false;
    if (u == 0xFFFE || u == 0xFFFF) return false;
    return u <= 0x10FFFF;
}

size_t Utf8Length(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// U+1F600 less 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00. A value that is no
// character becomes U+FFFD.
void AppendUtf16(std::u16string& out, wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) u = 0xFFFD;
    if (u < 0x10000) {
        out += static_cast<char16_t>(u);
    } else {
        u -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (u >> 10));
        out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    }
}

}  // namespace

std::wstring SafeNamePart(const std::wstring& text) {
    static const std::wstring kRemoved = L"<>/\\?*:\"|";
    std::wstring out;
    size_t bytes = 0;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        // Refused characters are dropped, not replaced, so different names can come out equal, or
        // empty.
        if (kRemoved.find(c) != std::wstring::npos || u < 0x20 || u == 0x7F || !XmlAllowed(c)) continue;
        // Tested before the character is added: at 199 bytes a three-byte character ends the name
        // at 199.
        if (bytes + Utf8Length(c) > kMaxNameBytes) break;
        bytes += Utf8Length(c);
        out += c;
    }
    return out;
}

std::wstring FormatDate(int32_t year, int32_t month, int32_t day) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%d-%02d-%02d", year, month, day);
    return text;
}

std::wstring FormatTime(int32_t hour, int32_t minute, int32_t second) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%02d:%02d:%02d", hour, minute, second);
    return text;
}

std::wstring StripAmpersands(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'&') out += c;
    return out;
}

std::wstring XmlEscape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;  // "]]>" may not stand in plain text
        case L'&': out += L"&amp;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += XmlAllowed(c) ? c : L'\xFFFD';
        }
    }
    return out;
}

std::wstring XmlCData(const std::wstring& text) {
    std::wstring out = L"<![CDATA[";
    for (size_t i = 0; i < text.size(); ++i) {
        // The two brackets end one section and the third character opens the next. Here i moves by
        // 2 and the loop adds 1, so all three are consumed.
        if (text.compare(i, 3, L"]]>") == 0) {
            out += L"]]]]><![CDATA[>";
            i += 2;
            continue;
        }
        out += XmlAllowed(text[i]) ? text[i] : L'\xFFFD';
    }
    return out + L"]]>";
}

std::wstring FreeName(const std::wstring& folder, const std::wstring& base, const std::wstring& extension) {
    std::error_code error;
    std::wstring path = folder + L"/" + base + extension;
    // symlink_status looks at a link itself, so a link with no target still counts as a taken
    // name.
    for (int n = 2; std::filesystem::symlink_status(Util::ToFsPath(path), error).type() !=
                    std::filesystem::file_type::not_found;
         ++n)
        path = folder + L"/" + base + L" (" + std::to_wstring(n) + L")" + extension;
    return path;
}

HistoryLogFile::HistoryLogFile(std::wstring folder, std::wstring baseName, bool xml, std::wstring title)
    : m_folder(std::move(folder)), m_base(std::move(baseName)), m_title(std::move(title)), m_xml(xml) {}

HistoryLogFile::~HistoryLogFile() { Abort(); }

bool HistoryLogFile::Open() {
    // The temporary file stands in the export folder because a hard link cannot cross file
    // systems.
    std::string pattern = Util::ToFsPath(m_folder) + "/.history-export-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        close(fd);
        unlink(pattern.c_str());
        return false;
    }
    // From here on Abort removes the file; the failures above clean up for themselves.
    m_temp = pattern;
    Put(L"\xFEFF");
    if (m_xml)
        Put(L"<?xml version=\"1.0\" encoding=\"UTF-16\" ?><?xml-stylesheet type=\"text/xsl\" href=\"MessageLog.xsl\"?>"
            L"<Log Title=\"" + XmlEscape(m_title) + L"\">");
    return !m_failed;
}

void HistoryLogFile::Put(const std::wstring& text) {
    // A failure sticks, so callers may add rows without checking each one and learn the outcome
    // from Commit.
    if (m_file == nullptr || m_failed) return;
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) AppendUtf16(units, c);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) m_failed = true;
}

void HistoryLogFile::AddMessage(const std::wstring& date, const std::wstring& time, const std::wstring& from,
                                const std::wstring& to, const std::wstring& text, bool cdata) {
    // Date and time go in unescaped and must be free of markup, as the results of FormatDate and
    // FormatTime are.
    Put(L"<Message Date=\"" + date + L"\" Time=\"" + time + L"\" DateTime=\"" + date + L" " + time +
        L"\"><From><User FriendlyName=\"" + XmlEscape(from) + L"\"/></From><To><User FriendlyName=\"" +
        XmlEscape(to) + L"\"/></To><Text>" + (cdata ? XmlCData(text) : XmlEscape(text)) + L"</Text></Message>");
}

void HistoryLogFile::AddLine(const std::wstring& line) { Put(line); }

bool HistoryLogFile::Commit() {
    if (m_file == nullptr) return false;
    if (m_xml) Put(L"</Log>");
    // The data is synced before the link is made, so the final name does not appear ahead of its
    // content.
    if (std::fflush(m_file) != 0 || fsync(fileno(m_file)) != 0) m_failed = true;
    if (std::fclose(m_file) != 0) m_failed = true;
    // fclose gives up the stream even when it fails, so the pointer is cleared either way and
    // Abort does not close it again.
    m_file = nullptr;
    if (m_failed) {
        Abort();
        return false;
    }
    // A hard link never replaces a file: a name taken meanwhile makes the next free one be tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring target = FreeName(m_folder, m_base, m_xml ? L".xml" : L".txt");
        if (link(m_temp.c_str(), Util::ToFsPath(target).c_str()) == 0) {
            unlink(m_temp.c_str());
            // An empty m_temp tells the destructor's Abort that there is nothing left to remove.
            m_temp.clear();
            m_path = target;
            return true;
        }
        if (errno != EEXIST) break;
    }
    Abort();
    return false;
}

void HistoryLogFile::Abort() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

}  // namespace history_export
