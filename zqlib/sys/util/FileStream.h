// CFileStream: a binary file stream for whole-file copies (history export and import). Open creates a missing file
// empty and then opens it for reading and writing; the file is closed by Close or on destruction.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace zqsys {

class CFileStream {
public:
    CFileStream() = default;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;
    ~CFileStream() { Close(); }

    // modeBits adds std::ios_base flags (binary, trunc) to in|out; shareMode is accepted for the callers' sake and
    // has no effect here. True when the file is open.
    bool Open(const std::wstring& path, std::ios_base::openmode modeBits, int shareMode);
    bool IsOpen() const { return m_file.is_open(); }
    // Appends up to count bytes to out; false when the file ended (or failed) before count bytes were read.
    bool Read(std::string& out, size_t count);
    bool Write(const std::string& bytes);
    // Moves the read and write position to an absolute offset.
    bool Seek(uint64_t offset);
    void Close();

private:
    std::fstream m_file;
};

}  // namespace zqsys
