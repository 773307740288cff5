// CQlpHeader: one QLP header line, a compact name, a value and ";"-separated parameters. Messages hold their
// headers as std::shared_ptr<CQlpHeader>; the typed subclasses live in QlpHeaders.h. The class itself serves
// for every compact name without a class of its own ("CN", "CL", ...).
//
// Names and values never hold a carriage return or a line feed: every operation that takes text refuses such
// text with std::invalid_argument, so no caller (and no received line) can add lines to a message.
// Headers are not synchronised; a header belongs to one message and is used by one thread at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zqprotocol {
namespace qlp {

class CUtf8Writer;

// One header parameter. A parameter written without "=" has an empty name and its whole text as value.
class CQlpHeaderParam {
public:
    CQlpHeaderParam(std::wstring name, std::wstring value) : m_name(std::move(name)), m_value(std::move(value)) {}

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetValue() const { return m_value; }

private:
    std::wstring m_name;
    std::wstring m_value;
};

class CQlpHeader {
public:
    // A header with an empty value and no parameters; name is trimmed of blanks and tabs and upper-cased.
    explicit CQlpHeader(const std::wstring& name);
    // Sets the name as above, then reads text with the base Parse (whatever the class being made).
    CQlpHeader(const std::wstring& name, const std::wstring& text);
    CQlpHeader(const CQlpHeader&) = default;
    CQlpHeader& operator=(const CQlpHeader&) = delete;
    virtual ~CQlpHeader();

    // Reads a received value: the text is split at ";" (empty pieces dropped); the first piece, trimmed, is the
    // value and every further piece a parameter ("name=value", or a bare value). Text without any piece
    // becomes the value, trimmed. Parameters read before are kept.
    virtual void Parse(const std::wstring& text);
    // Appends a parameter; the name is trimmed and lower-cased, the value trimmed.
    virtual void AddParam(const std::wstring& name, const std::wstring& value);
    // The parameter at index, or null outside 0 .. count - 1.
    virtual const CQlpHeaderParam* GetParamAt(int index) const;
    // The first parameter whose name equals name lower-cased, or null.
    virtual const CQlpHeaderParam* FindParam(const std::wstring& name) const;
    // "name: value" followed by ";name=value" (or ";value" for a parameter without name) per parameter.
    virtual std::wstring ToString() const;
    virtual std::string ToUtf8String() const;
    virtual std::wstring GetValue() const;

    const std::wstring& GetName() const { return m_name; }
    // The value as read or set, without the parameters that some classes' GetValue adds.
    const std::wstring& GetValueText() const { return m_value; }
    int GetParamCount() const { return static_cast<int>(m_params.size()); }

    // The ToString text appended to out, as wide text or as UTF-8; the message writer uses these.
    void AppendTo(std::wstring& out) const;
    void AppendUtf8To(std::string& out) const;
    void WriteUtf8(CUtf8Writer& writer) const;

protected:
    // A compact name that is already trimmed and upper-cased (the typed classes' own names).
    struct KnownName {
        const wchar_t* text;
    };
    explicit CQlpHeader(KnownName name) : m_name(name.text) {}

    // Replaces the value (checked for line breaks) without touching the parameters.
    void SetValueText(std::wstring value);

    std::wstring m_value;

private:
    void ReadValueAndParams(const std::wstring& text);
    void AddTrimmedParam(const wchar_t* nameBegin, const wchar_t* nameEnd, const wchar_t* valueBegin,
                         const wchar_t* valueEnd);

    std::wstring m_name;
    std::vector<CQlpHeaderParam> m_params;
};

}  // namespace qlp
}  // namespace zqprotocol
