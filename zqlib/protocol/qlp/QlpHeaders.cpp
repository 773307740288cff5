/*
 * Reads the fields of the typed headers out of their received text and, for headers the client
 * makes itself, builds the value text from the fields. The number and list headers first run the
 * base reading and then take their fields either from the raw text or from m_value, which ends
 * before the first ";". The two authentication headers bypass the base reading: they store the
 * whole trimmed text and pass it through ReadAuthentication, which hands each key to a field or to
 * AddParam. Fields and value are separate copies, so changing a public field later does not change
 * the text that is written.
 */
#include "zqlib/protocol/qlp/QlpHeaders.h"

#include "zqlib/protocol/qlp/QlpText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

std::wstring Trimmed(const std::wstring& text) { return TrimmedCopy(text.data(), text.data() + text.size()); }

std::wstring Trimmed(const std::wstring& text, const wchar_t* set) {
    return TrimmedCopy(text.data(), text.data() + text.size(), set);
}

// The common reading of the two authentication headers: "scheme k1=v1,k2="v2",...". The value has already
// been set; calls field(key, text) for every piece with "=", key trimmed and lower-cased, text trimmed of
// blanks and double quotes. Nothing is read when the first piece has no blank.
template <typename FieldFn>
void ReadAuthentication(const std::wstring& value, bool unquoteScheme, std::wstring& scheme, FieldFn field) {
    // With the value 'S algorithm="x",key="a,b"' the pieces are 'S algorithm="x"', 'key="a' and
    // 'b"'. The scheme becomes "S", field receives algorithm with x and key with a, and the last
    // piece is skipped because it has no "=".
    std::vector<std::wstring> pieces;
    // The split does not look at quotes: a comma inside a quoted text cuts it.
    if (!zqsys::SplitString(value, L",", pieces)) return;
    const size_t blank = pieces[0].find(L' ');
    if (blank == std::wstring::npos) return;
    scheme = TrimmedCopy(pieces[0].data(), pieces[0].data() + blank);
    if (unquoteScheme) scheme = Trimmed(scheme, L"\"");
    // Removes the scheme and its blank, so the first piece has the same "key=text" form as the
    // others and the loop needs no special case.
    pieces[0].erase(0, blank + 1);
    for (const std::wstring& piece : pieces) {
        // Only the first "=" divides, so a text that itself ends in "=" keeps it: 'salt="ab=="'
        // gives ab==.
        const size_t eq = piece.find(L'=');
        if (eq == std::wstring::npos) continue;
        std::wstring key = TrimmedCopy(piece.data(), piece.data() + eq);
        LowerQlp(key);
        field(key, TrimmedCopy(piece.data() + eq + 1, piece.data() + piece.size(), L" \""));
    }
}

void AppendQuoted(std::wstring& out, const wchar_t* key, const std::wstring& text) {
    out += key;
    out += L"=\"";
    out += text;
    out += L'"';
}

}  // namespace

CQlpFromHeader::CQlpFromHeader(const std::wstring& value, const std::wstring& epid) : CQlpHeader(KnownName{kName}) {
    // The value is stored without being split, so a ";" inside it stays part of the value instead
    // of starting a parameter.
    SetValueText(Trimmed(value));
    AddParam(L"epid", epid);
}

std::wstring CQlpFromHeader::GetValue() const {
    std::wstring out = m_value;
    // The order comes from this list, not from the order of reading: value "u" with the parameters
    // p=2, x=3 and epid=1 gives "u;epid=1;p=2". A repeated parameter contributes its first
    // occurrence.
    for (const wchar_t* name : {L"epid", L"p"}) {
        if (const CQlpHeaderParam* param = FindParam(name)) {
            out += L';';
            out += param->GetName();
            out += L'=';
            out += param->GetValue();
        }
    }
    return out;
}

// Parse runs in the constructor body because the field initialisers have finished by then. Reading
// through the base constructor that takes a text would run only the base Parse and leave number at
// 0.
CQlpCallIdHeader::CQlpCallIdHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) { CQlpCallIdHeader::Parse(text); }

CQlpCallIdHeader::CQlpCallIdHeader(int value) : CQlpHeader(KnownName{kName}), number(value) {
    SetValueText(zqsys::IntToString(value));
}

void CQlpCallIdHeader::Parse(const std::wstring& text) {
    CQlpHeader::Parse(text);
    // Works on the whole received text, not on m_value, so anything from the first ";" on is part
    // of what is parsed here.
    zqsys::TryParseInt(text, number);
}

CQlpContentLengthHeader::CQlpContentLengthHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) {
    CQlpContentLengthHeader::Parse(text);
}

void CQlpContentLengthHeader::Parse(const std::wstring& text) {
    CQlpHeader::Parse(text);
    zqsys::StringToInt(text, length);
}

CQlpCSeqHeader::CQlpCSeqHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) { CQlpCSeqHeader::Parse(text); }

CQlpCSeqHeader::CQlpCSeqHeader(int value, const std::wstring& method) : CQlpHeader(KnownName{kName}), number(value) {
    m_method = Trimmed(method);
    SetValueText(zqsys::IntToString(value) + L' ' + m_method);
}

// Works on m_value, so parameters do not count as pieces. For "5  inv" first is 0, gap is 1,
// second is 3 and secondEnd is the size, 6, which gives the number text "5" and the method "INV".
// For "5 inv x" a third piece follows, so the method returns early: the value has been replaced by
// then, but number and the method keep what they held before.
void CQlpCSeqHeader::Parse(const std::wstring& text) {
    CQlpHeader::Parse(text);
    // Exactly two blank-separated pieces: the number and the method.
    const size_t first = m_value.find_first_not_of(L' ');
    if (first == std::wstring::npos) return;
    const size_t gap = m_value.find(L' ', first);
    if (gap == std::wstring::npos) return;
    const size_t second = m_value.find_first_not_of(L' ', gap);
    if (second == std::wstring::npos) return;
    size_t secondEnd = m_value.find(L' ', second);
    if (secondEnd != std::wstring::npos) {
        if (m_value.find_first_not_of(L' ', secondEnd) != std::wstring::npos) return;  // a third piece
    } else {
        secondEnd = m_value.size();
    }
    zqsys::StringToInt(m_value.substr(first, gap - first), number);
    m_method = TrimmedCopy(m_value.data() + second, m_value.data() + secondEnd);
    UpperQlp(m_method);
}

CQlpExpiresHeader::CQlpExpiresHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) {
    CQlpExpiresHeader::Parse(text);
}

CQlpExpiresHeader::CQlpExpiresHeader(int value) : CQlpHeader(KnownName{kName}), seconds(value) {
    SetValueText(zqsys::IntToString(value));
}

void CQlpExpiresHeader::Parse(const std::wstring& text) {
    CQlpHeader::Parse(text);
    // Uses m_value, so for "60;a=1" only "60" is converted.
    zqsys::StringToInt(m_value, seconds);
}

CQlpEndPointsHeader::CQlpEndPointsHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) {
    CQlpEndPointsHeader::Parse(text);
}

void CQlpEndPointsHeader::Parse(const std::wstring& text) {
    CQlpHeader::Parse(text);
    // Remembers how many entries were there before the split, so the trimming loop leaves those
    // alone.
    const size_t first = endPoints.size();
    zqsys::SplitString(text, L",", endPoints);
    // A piece of blanks alone stays, as an empty entry.
    for (size_t i = first; i < endPoints.size(); ++i) zqsys::TrimString(endPoints[i], L" \t");
}

CQlpWWWAuthenticateHeader::CQlpWWWAuthenticateHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) {
    CQlpWWWAuthenticateHeader::Parse(text);
}

void CQlpWWWAuthenticateHeader::Parse(const std::wstring& text) {
    // Does not call the base Parse, which would cut the text at the first ";". Unlike there, no
    // exception is swallowed here. The value must be stored first, because the next call reads
    // m_value.
    SetValueText(Trimmed(text));
    ReadAuthentication(m_value, false, scheme, [this](const std::wstring& name, const std::wstring& fieldText) {
        // The lambda's first argument is called name because key is a field of this class whose
        // address is needed below. When a known key occurs twice the later text wins, while a
        // repeated unknown key adds a second parameter.
        std::wstring* target = name == L"algorithm"   ? &algorithm
                               : name == L"nonce"     ? &nonce
                               : name == L"key"       ? &key
                               : name == L"signature" ? &signature
                               : name == L"type"      ? &type
                                                      : nullptr;
        if (target != nullptr) {
            *target = Trimmed(fieldText);
        } else {
            AddParam(name, fieldText);
        }
    });
}

CQlpAuthorizationHeader::CQlpAuthorizationHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) {
    CQlpAuthorizationHeader::Parse(text);
}

CQlpAuthorizationHeader::CQlpAuthorizationHeader(const std::wstring& scheme_, const std::wstring& algorithm_,
                                                 const std::wstring& type_, const std::wstring& response_,
                                                 const std::wstring& chid_)
    : CQlpHeader(KnownName{kName}) {
    SetScheme(scheme_);
    SetAlgorithm(algorithm_);
    SetType(type_);
    SetResponse(response_);
    SetChid(chid_);
    // Must come after the setters, since it copies the fields into the value; a setter called
    // later takes effect in the value only after another BuildValue.
    BuildValue();
}

CQlpAuthorizationHeader::CQlpAuthorizationHeader(const std::wstring& scheme_, const std::wstring& algorithm_,
                                                 const std::wstring& response_)
    : CQlpHeader(KnownName{kName}) {
    SetScheme(scheme_);
    SetAlgorithm(algorithm_);
    // Type and chid stay empty in this form, so BuildValue leaves them out.
    SetResponse(response_);
    BuildValue();
}

void CQlpAuthorizationHeader::Parse(const std::wstring& text) {
    SetValueText(Trimmed(text));
    ReadAuthentication(m_value, true, scheme, [this](const std::wstring& key, const std::wstring& fieldText) {
        std::wstring* target = key == L"algorithm"  ? &algorithm
                               : key == L"response" ? &response
                               : key == L"cnonce"   ? &cnonce
                               : key == L"salt"     ? &salt
                               : key == L"ssic"     ? &ssic
                               : key == L"pic"      ? &pic
                               : key == L"pid"      ? &pid
                               : key == L"chid"     ? &chid
                               : key == L"type"     ? &type
                                                    : nullptr;
        if (target != nullptr) {
            Assign(*target, fieldText);
        } else {
            AddParam(key, fieldText);
        }
    });
}

// Algorithm and response are written even when empty, the other fields only when they hold text.
// Scheme "S", algorithm "a", response "r" and type "t" give 'S
// algorithm="a",response="r",type="t"'.
void CQlpAuthorizationHeader::BuildValue() {
    std::wstring value = scheme;
    value += L' ';
    AppendQuoted(value, L"algorithm", algorithm);
    value += L',';
    AppendQuoted(value, L"response", response);
    const std::pair<const wchar_t*, const std::wstring*> optional[] = {
        {L"cnonce", &cnonce}, {L"salt", &salt}, {L"ssic", &ssic}, {L"pid", &pid},
        {L"pic", &pic},       {L"chid", &chid}, {L"type", &type},
    };
    for (const auto& [key, text] : optional) {
        if (text->empty()) continue;
        value += L',';
        AppendQuoted(value, key, *text);
    }
    // Trimming matters when the scheme is empty, as the value then starts with the separating
    // blank.
    SetValueText(Trimmed(value));
}

void CQlpAuthorizationHeader::Assign(std::wstring& field, const std::wstring& text) {
    // The order counts: outer blanks go first so that the quotes stand at the ends and can be
    // removed. Blanks inside the quotes survive, so '" ab "' becomes ' ab '.
    field = Trimmed(Trimmed(text), L"\"");
}

}  // namespace qlp
}  // namespace zqprotocol
