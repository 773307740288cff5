// The clipboard data object of the editors and its format enumerator: answers to each request as tables, SetData
// replacing an entry or adding one and keeping a copy when it does not take the medium over, and media freed with
// the object.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RichEdit/DataObject.h"

namespace {

using ZqRichEditDrop::CDataObject;
using ZqRichEditDrop::CEnumFormatEtc;

// The index -1 asks for the whole content. The medium is a bit mask, so a request may name several
// that it can take.
FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT) {
    return FORMATETC{format, nullptr, aspect, -1, tymed};
}

// The block includes the terminating zero, which Read relies on. The caller owns it until it calls
// ReleaseStgMedium or hands it over through SetData with TRUE.
STGMEDIUM Text(const std::wstring& text) {
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(medium.hGlobal), text.c_str(), bytes);
    GlobalUnlock(medium.hGlobal);
    return medium;
}

std::wstring Read(const STGMEDIUM& medium) {
    const auto* text = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal));
    // A handle that cannot be locked reads as an empty text, so a test fails on the comparison
    // instead of crashing.
    std::wstring out = text ? text : L"";
    GlobalUnlock(medium.hGlobal);
    return out;
}

// A data object with its own reference, released at the end of the test.
struct Held {
    // A new object counts no references, so the first AddRef makes it the holder's. The final
    // Release must then reach 0, and a reference leaked anywhere in a test fails there.
    Held() : object(new CDataObject) { object->AddRef(); }
    ~Held() { EXPECT_EQ(object->Release(), 0u); }
    CDataObject* object;
};

TEST(PaxDataObject, AnswersEachRequestByFormatMediumAndAspect) {
    Held held;
    CDataObject& data = *held.object;
    FORMATETC text = Format(CF_UNICODETEXT);
    STGMEDIUM medium = Text(L"a\r\nb");
    // With TRUE the object owns the memory from here on, so the test must not free it. The local
    // handle serves only for the comparison below.
    ASSERT_EQ(data.SetData(&text, &medium, TRUE), S_OK);

    struct Case {
        const char* name;
        FORMATETC request;
        HRESULT query;
        HRESULT get;
    };
    // QueryGetData tells which part of the request does not fit, while GetData gives the one code
    // DV_E_FORMATETC for all three mismatches. The medium is matched as a mask: asking for HGLOBAL
    // or ISTREAM finds the HGLOBAL entry.
    const Case cases[] = {
        {"the format", Format(CF_UNICODETEXT), S_OK, S_OK},
        {"any medium that includes it", Format(CF_UNICODETEXT, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK, S_OK},
        {"another format", Format(CF_HDROP), DV_E_CLIPFORMAT, DV_E_FORMATETC},
        {"another medium", Format(CF_UNICODETEXT, TYMED_ISTREAM), DV_E_TYMED, DV_E_FORMATETC},
        {"another aspect", Format(CF_UNICODETEXT, TYMED_HGLOBAL, DVASPECT_ICON), DV_E_DVASPECT, DV_E_FORMATETC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FORMATETC request = c.request;
        EXPECT_EQ(data.QueryGetData(&request), c.query);
        STGMEDIUM out{};
        EXPECT_EQ(data.GetData(&request, &out), c.get);
        if (c.get == S_OK) {
            EXPECT_EQ(Read(out), L"a\r\nb");
            EXPECT_NE(out.hGlobal, medium.hGlobal) << "a copy, the object keeps its own";
            // The copy belongs to the caller, who has to release it for each successful GetData.
            ReleaseStgMedium(&out);
        }
    }
    EXPECT_EQ(data.QueryGetData(nullptr), E_INVALIDARG);
    EXPECT_EQ(data.GetData(nullptr, nullptr), E_INVALIDARG);
    FORMATETC out{};
    EXPECT_EQ(data.GetCanonicalFormatEtc(&text, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data.GetCanonicalFormatEtc(&text, nullptr), E_INVALIDARG);
    STGMEDIUM here{};
    EXPECT_EQ(data.GetDataHere(&text, &here), E_NOTIMPL);
    DWORD connection = 0;
    EXPECT_EQ(data.DAdvise(&text, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data.DUnadvise(0), E_NOTIMPL);
    EXPECT_EQ(data.EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);
    void* unknown = nullptr;
    EXPECT_EQ(data.QueryInterface(IID_IEnumFORMATETC, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
}

TEST(PaxDataObject, AnEmptyObjectAnswersNoMedium) {
    Held held;
    FORMATETC text = Format(CF_UNICODETEXT);
    // With no entry to compare, the answer is DV_E_TYMED, not the DV_E_CLIPFORMAT that a filled
    // object gives for an unknown format.
    EXPECT_EQ(held.object->QueryGetData(&text), DV_E_TYMED);
    STGMEDIUM out{};
    EXPECT_EQ(held.object->GetData(&text, &out), DV_E_FORMATETC);
}

TEST(PaxDataObject, SetDataReplacesTheSameFormatAndCopiesWhatItDoesNotTakeOver) {
    Held held;
    CDataObject& data = *held.object;
    FORMATETC text = Format(CF_UNICODETEXT);
    STGMEDIUM first = Text(L"first");
    ASSERT_EQ(data.SetData(&text, &first, TRUE), S_OK);
    // Not taken over: the caller keeps (and frees) its medium, the object holds a copy.
    STGMEDIUM second = Text(L"second");
    ASSERT_EQ(data.SetData(&text, &second, FALSE), S_OK);
    EXPECT_EQ(Read(second), L"second");
    // The caller's block is freed before the object is read again, so "second" can come back below
    // only from a copy of the object's own.
    ReleaseStgMedium(&second);
    FORMATETC privateFormat = Format(0xC123);
    STGMEDIUM other = Text(L"other");
    ASSERT_EQ(data.SetData(&privateFormat, &other, TRUE), S_OK);
    // The memory in this medium already belongs to the object through the call before. The refused
    // call must leave it alone, or it would be freed twice.
    EXPECT_EQ(data.SetData(nullptr, &other, TRUE), E_INVALIDARG);

    STGMEDIUM out{};
    ASSERT_EQ(data.GetData(&text, &out), S_OK);
    EXPECT_EQ(Read(out), L"second");
    ReleaseStgMedium(&out);

    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data.EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
    EXPECT_EQ(data.EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
    ASSERT_EQ(data.EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC listed[3]{};
    // The 9 is a value that no correct answer gives, so a count left unwritten would show.
    ULONG fetched = 9;
    // Three are asked for and two exist: the two are delivered, and S_FALSE says that there were
    // fewer.
    EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u) << "one entry per format: the second text replaced the first";
    EXPECT_EQ(listed[0].cfFormat, CF_UNICODETEXT);
    EXPECT_EQ(listed[1].cfFormat, 0xC123);
    // The enumerator came with one reference, the caller's, so this release frees it.
    EXPECT_EQ(formats->Release(), 0u);
}

TEST(PaxEnumFormatEtc, NextSkipResetAndClone) {
    std::vector<FORMATETC> list{Format(1), Format(2), Format(3)};
    auto* formats = new CEnumFormatEtc(list);
    // As with the data object, the count starts at 0 and the creator has to take the first
    // reference.
    formats->AddRef();
    FORMATETC out[4]{};
    ULONG fetched = 9;

    struct Case {
        const char* name;
        ULONG count;
        bool withArray;
        bool withFetched;
        HRESULT result;
        ULONG fetched;
        CLIPFORMAT first;
    };
    // Each case starts from the beginning.
    const Case cases[] = {
        {"one", 1, true, true, S_OK, 1, 1},
        {"all", 3, true, true, S_OK, 3, 1},
        {"more than there are", 4, true, true, S_FALSE, 3, 1},
        {"none asked", 0, true, true, S_FALSE, 0, 0},
        {"no array", 2, false, true, S_FALSE, 0, 0},
        {"two without fetched", 2, true, false, S_FALSE, 9, 0},
        {"one without fetched", 1, true, false, S_OK, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats->Reset();
        for (auto& f : out) f = FORMATETC{};
        fetched = 9;
        EXPECT_EQ(formats->Next(c.count, c.withArray ? out : nullptr, c.withFetched ? &fetched : nullptr), c.result);
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(out[0].cfFormat, c.first);
    }

    formats->Reset();
    // Reaching exactly the end counts as a failure and leaves the position at the start. That is
    // why the skip of 2 after it succeeds and the clone then gives the third format.
    EXPECT_EQ(formats->Skip(3), S_FALSE) << "to exactly the end";
    EXPECT_EQ(formats->Skip(2), S_OK);
    IEnumFORMATETC* copy = nullptr;
    EXPECT_EQ(formats->Clone(nullptr), E_POINTER);
    ASSERT_EQ(formats->Clone(&copy), S_OK);
    EXPECT_EQ(copy->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].cfFormat, 3) << "the clone starts where its original stood";
    EXPECT_EQ(copy->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The clone has a count of its own, so releasing it leaves the original usable.
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(formats->Release(), 0u);
}

}  // namespace
