// One history export file: XML that a browser shows through MessageLog.xsl beside it, or text, both UTF-16LE
// with a byte order mark. Rows are written to a temporary file in the export folder, which becomes the final
// name only when the whole category was written (a taken name gets " (2)", " (3)" ...); an aborted file is
// removed. Names pass SafeNamePart, so a file never lands outside its folder. UI thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace history_export {

// A name or identity as a part of a file name: without < > / \ ? * : " | and control characters, at most 200
// UTF-8 bytes (cut at a character).
std::wstring SafeNamePart(const std::wstring& text);
// "%d-%02d-%02d" and "%02d:%02d:%02d", as the history shows and writes them.
std::wstring FormatDate(int32_t year, int32_t month, int32_t day);
std::wstring FormatTime(int32_t hour, int32_t minute, int32_t second);
// Without "&" characters.
std::wstring StripAmpersands(const std::wstring& text);
// Text as XML character data or an attribute value: "<", ">", "&" and both quotes as references, characters
// XML forbids as U+FFFD.
std::wstring XmlEscape(const std::wstring& text);
// Text inside one or more CDATA sections ("]]>" split across two), forbidden characters as U+FFFD.
std::wstring XmlCData(const std::wstring& text);
// A path in the folder that no file takes yet: base + extension, else base + " (n)" + extension.
std::wstring FreeName(const std::wstring& folder, const std::wstring& base, const std::wstring& extension);

class HistoryLogFile {
public:
    HistoryLogFile(std::wstring folder, std::wstring baseName, bool xml, std::wstring title);
    ~HistoryLogFile();
    HistoryLogFile(const HistoryLogFile&) = delete;
    HistoryLogFile& operator=(const HistoryLogFile&) = delete;

    // Creates the temporary file and writes the header; false when it cannot.
    bool Open();
    // One record of the XML log; the text as CDATA or as plain (escaped) text.
    void AddMessage(const std::wstring& date, const std::wstring& time, const std::wstring& from,
                    const std::wstring& to, const std::wstring& text, bool cdata);
    // One line of the text log, written whole; the caller ends it with "\r\n".
    void AddLine(const std::wstring& line);
    // Ends the file and gives it its final name; false (and nothing left behind) when a write failed.
    bool Commit();
    // Removes the temporary file.
    void Abort();

    bool xml() const { return m_xml; }
    const std::wstring& path() const { return m_path; }  // the final path after Commit

private:
    void Put(const std::wstring& text);

    std::wstring m_folder, m_base, m_title, m_path;
    std::string m_temp;
    bool m_xml;
    bool m_failed = false;
    std::FILE* m_file = nullptr;
};

}  // namespace history_export
