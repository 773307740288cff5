// CXmlDoc: QuilloPAx's XML document. The whole document is one wide text; an index of element records (offsets
// into the text) replaces a node tree, and edits change the text in place and shift the records. Ill-formed markup
// is tolerated: parsing records what it found in the result text (short XML of result elements) and SetDoc and
// Load answer false. Navigation keeps a current parent, element and child element. Files are read and written in
// UTF-8, UTF-16 or a code page (ReadXmlTextFile, WriteXmlTextFile). Not thread-safe; one owner at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CXmlDoc {
public:
    // Document flags.
    enum : int {
        MDF_UTF16LEFILE = 0x01,
        MDF_UTF8PREAMBLE = 0x04,
        MDF_IGNORECASE = 0x08,
        MDF_READFILE = 0x10,
        MDF_WRITEFILE = 0x20,
        MDF_UTF16BEFILE = 0x80,
    };
    // AddElem, SetAttrib and SetData flags.
    enum : int {
        MNF_WITHCDATA = 0x01,
        MNF_WITHNOLINES = 0x02,
        MNF_WITHXHTMLSPACE = 0x04,
        MNF_WITHREFS = 0x08,
        MNF_WITHNOEND = 0x10,
        MNF_INSERT = 0x2000,
        MNF_CHILD = 0x4000,
    };
    // Record flags.
    enum : uint32_t {
        MNF_FIRST = 0x80000,
        MNF_NONENDED = 0x100000,
        MNF_ILLDATA = 0x200000,
        MNF_ILLFORMED = 0x800000,
    };

    // One element: offsets and lengths in the text, nesting level (root 1) and links (0 = none). The first
    // child's previous link is the parent's last child.
    struct ElemPos {
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t startTagLength = 0;
        uint32_t endTagLength = 0;
        uint32_t level = 0;
        uint32_t flags = 0;
        uint32_t parent = 0;
        uint32_t child = 0;
        uint32_t next = 0;
        uint32_t prev = 0;
    };

    // Documents larger than this are refused by Load and SetDoc.
    static constexpr size_t kMaxFileBytes = 64u << 20;

    CXmlDoc();
    ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = default;
    CXmlDoc& operator=(const CXmlDoc&) = default;

    bool SetDoc(const wchar_t* text);
    bool SetDoc(const std::wstring& text);
    const std::wstring& GetDoc() const { return m_doc; }
    bool Load(const std::wstring& path);
    bool Save(const std::wstring& path);
    const std::wstring& GetResult() const { return m_result; }
    int GetDocFlags() const { return m_flags; }
    void SetDocFlags(int flags) { m_flags = flags & ~(MDF_READFILE | MDF_WRITEFILE); }
    bool IsWellFormed() const;

    bool FindElem(const wchar_t* name = nullptr);
    bool FindChildElem(const wchar_t* name = nullptr);
    bool IntoElem();
    bool OutOfElem();
    void ResetPos();
    std::wstring GetTagName() const;
    std::wstring GetChildTagName() const;
    std::wstring GetAttrib(const std::wstring& name) const;
    std::wstring GetData() const;
    std::wstring GetChildData() const;

    bool AddElem(const std::wstring& name, const wchar_t* value = nullptr, int flags = 0);
    bool AddElem(const std::wstring& name, int value, int flags = 0);
    bool AddChildElem(const std::wstring& name, const wchar_t* value = nullptr, int flags = 0) {
        return AddElem(name, value, flags | MNF_CHILD);
    }
    bool SetAttrib(const std::wstring& name, const std::wstring& value, int flags = 0);
    bool SetAttrib(const std::wstring& name, int value, int flags = 0);
    bool SetData(const std::wstring& value, int flags = 0);

    // The records in document order, for checks that an edited index equals a fresh parse.
    std::vector<ElemPos> IndexInDocumentOrder() const;

    static std::wstring EscapeText(const std::wstring& text, bool attribute, bool keepReferences);
    static std::wstring UnescapeText(const std::wstring& text);
    static bool IsNameText(const std::wstring& name);

private:
    struct Token;

    bool Parse();
    Token NextToken(size_t offset);
    void AddResult(const wchar_t* name, const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes);
    void CloseUnended(uint32_t index, size_t closedAt);
    uint32_t NewRecord();
    std::wstring TagName(uint32_t index) const;
    std::wstring ContentData(size_t start, size_t end) const;
    bool NamesEqual(const std::wstring& a, const wchar_t* b) const;
    bool FindIn(uint32_t first, const wchar_t* name, uint32_t* found) const;
    void ReplaceText(size_t offset, size_t removeLength, const std::wstring& insert);
    bool Busy(int which) const { return (m_flags & which) != 0; }

    std::wstring m_doc;
    std::wstring m_result;
    int m_flags = 0;
    std::vector<ElemPos> m_index;
    uint32_t m_parent = 0;
    uint32_t m_pos = 0;
    uint32_t m_child = 0;
};

// File side of CXmlDoc.
bool ReadXmlTextFile(const std::wstring& path, std::wstring& text, std::wstring& results, int& flags);
bool WriteXmlTextFile(const std::wstring& path, const std::wstring& text, std::wstring& results, int& flags);
// 65005 for a name beginning with "UTF-32", 0 for an empty name, -1 for a name the table does not hold.
int GetCodePageFromName(const std::wstring& name);
std::wstring DetectDeclaredEncoding(const std::wstring& text);
