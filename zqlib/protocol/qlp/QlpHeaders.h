// The typed QLP headers, one class per compact name the client reads or writes. Each class has a constructor
// from a received value text (what the parser uses); the classes with own fields read them after the base
// reading and keep them as public members. A field whose text cannot be read keeps its initial value.
#pragma once

#include <string>
#include <vector>

#include "zqlib/protocol/qlp/QlpHeader.h"

namespace zqprotocol {
namespace qlp {

// Declares a header class that only fixes the compact name and reads its value with the base reading.
#define ZQ_QLP_PLAIN_HEADER(ClassName, compactName)                                      \
    class ClassName : public CQlpHeader {                                                \
    public:                                                                              \
        static constexpr const wchar_t* kName = compactName;                             \
        explicit ClassName(const std::wstring& text) : CQlpHeader(KnownName{kName}) {    \
            CQlpHeader::Parse(text);                                                     \
        }                                                                                \
    }

ZQ_QLP_PLAIN_HEADER(CQlpContentTypeHeader, L"C");
ZQ_QLP_PLAIN_HEADER(CQlpDateHeader, L"D");
ZQ_QLP_PLAIN_HEADER(CQlpSupportedHeader, L"K");
ZQ_QLP_PLAIN_HEADER(CQlpEventHeader, L"N");
ZQ_QLP_PLAIN_HEADER(CQlpToHeader, L"T");
ZQ_QLP_PLAIN_HEADER(CQlpReferredByHeader, L"RB");
ZQ_QLP_PLAIN_HEADER(CQlpRosterManagerHeader, L"RM");
ZQ_QLP_PLAIN_HEADER(CQlpRequireHeader, L"RQ");
ZQ_QLP_PLAIN_HEADER(CQlpReferToHeader, L"RT");
ZQ_QLP_PLAIN_HEADER(CQlpSourceNicknameHeader, L"SN");
ZQ_QLP_PLAIN_HEADER(CQlpSourceHeader, L"SO");
ZQ_QLP_PLAIN_HEADER(CQlpSVHeader, L"SV");
ZQ_QLP_PLAIN_HEADER(CQlpUnsupportedHeader, L"UK");
ZQ_QLP_PLAIN_HEADER(CQlpMessageIDHeader, L"XI");

#undef ZQ_QLP_PLAIN_HEADER

// F: the sender's URI with its parameters (notably "epid", the end point, and "p").
class CQlpFromHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"F";
    explicit CQlpFromHeader(const std::wstring& text) : CQlpHeader(KnownName{kName}) { CQlpHeader::Parse(text); }
    // The value trimmed, and the parameter "epid" with the given text.
    CQlpFromHeader(const std::wstring& value, const std::wstring& epid);

    // The value, then ";epid=..." and ";p=..." when those parameters exist, in that order; other parameters
    // are left out (ToString still writes them all).
    std::wstring GetValue() const override;
};

// I: the call number.
class CQlpCallIdHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"I";
    explicit CQlpCallIdHeader(const std::wstring& text);
    explicit CQlpCallIdHeader(int number);

    void Parse(const std::wstring& text) override;

    int number = 0;
};

// L: the body's length in bytes of UTF-8. -1 until a number has been read.
class CQlpContentLengthHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"L";
    explicit CQlpContentLengthHeader(const std::wstring& text);

    void Parse(const std::wstring& text) override;

    int length = -1;
};

// Q: the sequence number and method, "%d %s".
class CQlpCSeqHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"Q";
    // A received value: with exactly two blank-separated pieces, the first is the number and the second,
    // upper-cased, the method.
    explicit CQlpCSeqHeader(const std::wstring& text);
    // The method is trimmed, not upper-cased.
    CQlpCSeqHeader(int number, const std::wstring& method);

    void Parse(const std::wstring& text) override;
    const std::wstring& GetMethod() const { return m_method; }

    int number = 0;

private:
    std::wstring m_method;
};

// X: an expiry in seconds.
class CQlpExpiresHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"X";
    explicit CQlpExpiresHeader(const std::wstring& text);
    explicit CQlpExpiresHeader(int seconds);

    void Parse(const std::wstring& text) override;

    int seconds = 0;
};

// EP: the comma-separated list of the account's end points.
class CQlpEndPointsHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"EP";
    explicit CQlpEndPointsHeader(const std::wstring& text);

    void Parse(const std::wstring& text) override;

    std::vector<std::wstring> endPoints;
};

// W: the server's authentication challenge, "scheme key="value",key="value",...". Keys without a field of
// their own become parameters (which ToString then writes after the value).
class CQlpWWWAuthenticateHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"W";
    explicit CQlpWWWAuthenticateHeader(const std::wstring& text);

    void Parse(const std::wstring& text) override;

    std::wstring scheme;
    std::wstring algorithm;
    std::wstring nonce;
    std::wstring key;
    std::wstring signature;
    std::wstring type;
};

// A: the client's authentication answer. Fields are set through the setters (which trim blanks, tabs and
// double quotes) and written into the value by BuildValue.
class CQlpAuthorizationHeader : public CQlpHeader {
public:
    static constexpr const wchar_t* kName = L"A";
    explicit CQlpAuthorizationHeader(const std::wstring& text);
    // Each sets its fields and then runs BuildValue.
    CQlpAuthorizationHeader(const std::wstring& scheme, const std::wstring& algorithm, const std::wstring& type,
                            const std::wstring& response, const std::wstring& chid);
    CQlpAuthorizationHeader(const std::wstring& scheme, const std::wstring& algorithm,
                            const std::wstring& response);

    void Parse(const std::wstring& text) override;

    // value = 'scheme algorithm="..",response=".."' followed by ',key=".."' for each non-empty field of cnonce,
    // salt, ssic, pid, pic, chid and type, in that order. The parameters are not touched.
    void BuildValue();

    void SetScheme(const std::wstring& text) { Assign(scheme, text); }
    void SetAlgorithm(const std::wstring& text) { Assign(algorithm, text); }
    void SetResponse(const std::wstring& text) { Assign(response, text); }
    void SetCnonce(const std::wstring& text) { Assign(cnonce, text); }
    void SetSalt(const std::wstring& text) { Assign(salt, text); }
    void SetSsic(const std::wstring& text) { Assign(ssic, text); }
    void SetPid(const std::wstring& text) { Assign(pid, text); }
    void SetPic(const std::wstring& text) { Assign(pic, text); }
    void SetChid(const std::wstring& text) { Assign(chid, text); }
    void SetType(const std::wstring& text) { Assign(type, text); }

    std::wstring scheme;
    std::wstring algorithm;
    std::wstring response;
    std::wstring cnonce;
    std::wstring salt;
    std::wstring ssic;
    std::wstring pid;
    std::wstring pic;
    std::wstring chid;
    std::wstring type;

private:
    // field = text trimmed of blanks and tabs, then of double quotes.
    static void Assign(std::wstring& field, const std::wstring& text);
};

}  // namespace qlp
}  // namespace zqprotocol
