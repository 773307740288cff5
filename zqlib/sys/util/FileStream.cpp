/*
 * Wraps one std::fstream whose error state is reset after short reads, before seeks and on close,
 * so a failure does not block later calls.
 */
#include "zqlib/sys/util/FileStream.h"

#include "zqlib/sys/util/FileUtil.h"

namespace zqsys {

bool CFileStream::Open(const std::wstring& path, std::ios_base::openmode modeBits, int /*shareMode*/) {
    Close();
    if (path.empty()) return false;
    const std::filesystem::path p = WideToPath(path);
    {
        // Opening with in|out alone fails on a missing file, so this short-lived stream creates it
        // and closes before the real open.
        std::ofstream create(p, std::ios::binary | std::ios::app);  // creates a missing file, keeps an existing one
    }
    m_file.open(p, std::ios::in | std::ios::out | modeBits);
    return m_file.is_open();
}

bool CFileStream::Read(std::string& out, size_t count) {
    if (!m_file.is_open()) return false;
    const size_t start = out.size();
    // Grows the string first, reads into the new tail, then cuts it to the bytes received; earlier
    // content and a partial read are both kept.
    out.resize(start + count);
    m_file.read(out.data() + start, static_cast<std::streamsize>(count));
    const auto got = static_cast<size_t>(m_file.gcount());
    out.resize(start + got);
    if (got < count) {
        m_file.clear();  // keep the stream usable after reaching the end
        return false;
    }
    return true;
}

bool CFileStream::Write(const std::string& bytes) {
    if (!m_file.is_open()) return false;
    m_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(m_file);
}

bool CFileStream::Seek(uint64_t offset) {
    if (!m_file.is_open()) return false;
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(offset));
    m_file.seekp(static_cast<std::streamoff>(offset));
    return static_cast<bool>(m_file);
}

void CFileStream::Close() {
    if (m_file.is_open()) m_file.close();
    m_file.clear();
}

}  // namespace zqsys
