// The share-content bodies byte for byte, their readers on well-formed and broken input, the address helpers and
// the reduction of a peer's file name to a safe base name.
#include <gtest/gtest.h>

#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// Pins the XML that the share-content writers produce to literal strings, then feeds writer output
// and hand-made broken XML to the readers, and checks the helpers for addresses, modes and file
// names. Sample supplies values that need care: a name with angle brackets, a URL with an
// ampersand and a size beyond 32 bits. Parsed turns text into a document whose root element the
// readers take. As the literals fix the writers' output separately, a writer and reader that are
// wrong in the same way cannot hide behind a round trip.
CFileShareInfo Sample() {
    CFileShareInfo info;
    info.transferId = L"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    info.sessionId = L"QLPCLNT0123456789ABCDEF0123456789ABCDEF";
    info.fileName = L"report <1>.doc";
    info.size = 5000000000ULL;
    info.fingerprint = L"00112233445566778899aabbccddeeff";
    info.downloadUrl = L"https://relay.example.cn/d?id=7&x=1";
    return info;
}

// Owns the document that Root points into, so the pointer is valid only as long as this object. A
// temporary Parsed inside an assertion lives until the whole expression has been evaluated, which
// is long enough for the reader called there.
struct Parsed {
    zqsys::xml::CXmlDocument document;
    explicit Parsed(const std::wstring& text) { document.Parse(text); }
    const zqsys::xml::CXmlElement* Root() const { return document.FirstChildElement(); }
};

TEST(ShareContentBodiesTest, WritersGiveTheExactBodies) {
    CFileShareInfo info = Sample();
    // Each address is written with port 9999 and a closing semicolon. The url attribute stays
    // empty although Sample sets a download URL.
    EXPECT_EQ(BuildOfferBody(info, kOwnModes, {L"10.0.0.7"}),
              L"<share-content id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"><caps modes=\"block;relay;p2p;relayV2;scV2;"
              L"p2pudpv4\" max-size=\"4194303\" /><client outer-ip=\"\" inner-ip=\"10.0.0.7:9999;\" port=\"0\" />"
              L"<fileinfo><transmit type=\"p2p\" session-id=\"QLPCLNT0123456789ABCDEF0123456789ABCDEF\" /><file "
              L"name=\"report &lt;1&gt;.doc\" size=\"5000000000\" url=\"\" md5=\"00112233445566778899aabbccddeeff\" "
              L"id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" /></fileinfo></share-content>");
    // A direct image adds the file-type attribute and a preview adds its own element; the rest of
    // the body keeps its layout.
    info.directImage = 1;
    info.previewImage = L"AAEC";
    EXPECT_EQ(BuildOfferBody(info, kDefaultModes, {L"10.0.0.7", L"192.168.1.2"}),
              L"<share-content id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"><caps modes=\"block;relay;p2p;relayV2\" "
              L"max-size=\"4194303\" /><client outer-ip=\"\" inner-ip=\"10.0.0.7:9999;192.168.1.2:9999;\" "
              L"port=\"0\" /><fileinfo><transmit type=\"p2p\" session-id=\"QLPCLNT0123456789ABCDEF0123456789ABCDEF\" "
              L"/><file name=\"report &lt;1&gt;.doc\" size=\"5000000000\" url=\"\" "
              L"md5=\"00112233445566778899aabbccddeeff\" id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" "
              L"file-type=\"direct-send-image\" /><preview-image>AAEC</preview-image></fileinfo></share-content>");
    // The answer has no fileinfo, and its client element is written even though it has no address
    // to give.
    EXPECT_EQ(BuildOfferAnswerBody(L"id-1", kOwnModes),
              L"<share-content id=\"id-1\"><caps modes=\"block;relay;p2p;relayV2;scV2;p2pudpv4\" max-size=\"4194303\" />"
              L"<client outer-ip=\"\" inner-ip=\"\" port=\"0\" /></share-content>");

    TP2PClientInfo client;
    client.ownInnerAddresses = {L"10.0.0.7"};
    client.ownTcpPort = 4000;
    const TClientValues values = ClientValuesOf(client);
    // An empty URL and a complete size of 0 leave both attributes out of the file element.
    EXPECT_EQ(BuildAcceptBody(L"id-1", L"", 0, &values),
              L"<share-content action=\"accept\"><file id=\"id-1\" /><client prefer-types=\"330000\" "
              L"inner-ip=\"0A000007\" outer-ip=\"0.0.0.0\" net-type=\"7\" udp-inner-port=\"0\" udp-outer-port=\"0\" "
              L"tcp-port=\"4000\" /></share-content>");
    // Default values still give every client attribute, empty except for prefer-types, which is
    // 200001.
    const TClientValues none;
    EXPECT_EQ(BuildAcceptBody(L"id-1", L"https://r/d", 1000, &none),
              L"<share-content action=\"accept\"><file id=\"id-1\" url=\"https://r/d\" completesize=\"1000\" />"
              L"<client prefer-types=\"200001\" inner-ip=\"\" outer-ip=\"\" net-type=\"\" udp-inner-port=\"\" "
              L"udp-outer-port=\"\" tcp-port=\"\" /></share-content>");
    // A null pointer drops the client element altogether. In this form url stands before id, the
    // reverse of the form above, so the order of attributes is part of what is fixed here.
    EXPECT_EQ(BuildAcceptBody(L"id-1", L"https://r/d", 0, nullptr),
              L"<share-content action=\"accept\"><file url=\"https://r/d\" id=\"id-1\" /></share-content>");
    EXPECT_EQ(BuildAcceptAnswerBody(NoP2PAnswerValues()),
              L"<share-content><client prefer-types=\"200001\" inner-ip=\"00000000;\" outer-ip=\"\" net-type=\"7\" "
              L"udp-inner-port=\"0\" udp-outer-port=\"0\" tcp-port=\"0\" /></share-content>");
    EXPECT_EQ(BuildCompleteBody(L"id-1", L"https://r/d?a=1&b=2"),
              L"<share-content action=\"complete\"><file id=\"id-1\" url=\"https://r/d?a=1&amp;b=2\" /></share-content>");
    // An empty reason is written as "cancel"; the next case shows that a given reason is kept.
    EXPECT_EQ(BuildCancelBody(L"id-1", L"", L""),
              L"<share-content action=\"cancel\"><file id=\"id-1\" url=\"\" reason=\"cancel\" /></share-content>");
    EXPECT_EQ(BuildCancelBody(L"id-1", L"u", L"image-exist"),
              L"<share-content action=\"cancel\"><file id=\"id-1\" url=\"u\" reason=\"image-exist\" /></share-content>");
    EXPECT_EQ(BuildReadyBody(L"id-1"), L"<share-content action=\"ready\"><file id=\"id-1\" /></share-content>");
    // Offset 0 leaves completesize out. The next case writes it, with a value that does not fit in
    // 32 bits.
    EXPECT_EQ(BuildReconnectBody(L"id-1", 0),
              L"<share-content action=\"reconnect\"><file id=\"id-1\" operate=\"p2ptorelay\" url=\"\" /></share-content>");
    EXPECT_EQ(BuildReconnectBody(L"id-1", 5000000000ULL),
              L"<share-content action=\"reconnect\"><file id=\"id-1\" operate=\"p2ptorelay\" url=\"\" "
              L"completesize=\"5000000000\" /></share-content>");
    // With the preview gone but directImage still 1, the file-type below is the "unknown" passed
    // as an argument. The flag `true` becomes p2ptorelay="1", and unlike in the offer the download
    // URL is filled in.
    info.previewImage.clear();
    EXPECT_EQ(BuildServerTransferRequestBody(info, L"relay", true, L"unknown"),
              L"<action type=\"share-content\" method=\"request\"><transmit type=\"relay\" "
              L"session-id=\"QLPCLNT0123456789ABCDEF0123456789ABCDEF\" /><file name=\"report &lt;1&gt;.doc\" "
              L"size=\"5000000000\" url=\"https://relay.example.cn/d?id=7&amp;x=1\" "
              L"md5=\"00112233445566778899aabbccddeeff\" id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" p2ptorelay=\"1\" "
              L"file-type=\"unknown\" /></action>");
    // The message form has no method attribute and reduces the file to name, size and url.
    EXPECT_EQ(BuildServerTransferMessageBody(info),
              L"<action type=\"share-content\"><file name=\"report &lt;1&gt;.doc\" size=\"5000000000\" "
              L"url=\"https://relay.example.cn/d?id=7&amp;x=1\" /></action>");
    EXPECT_STREQ(kDefaultClientBody, L"<share-content><client prefer-types=\"200001\" /></share-content>");
}

TEST(ShareContentBodiesTest, AddressHelpersAreInverse) {
    // The first part is the highest byte: 10 gives 0x0A and 7 the lowest byte, 0x07.
    EXPECT_EQ(IpTextToNumber(L"10.0.0.7"), 0x0A000007u);
    EXPECT_EQ(IpTextToNumber(L"255.255.255.255"), 0xFFFFFFFFu);
    // Text that is not four parts gives 0, so 0 stands for an unusable address.
    EXPECT_EQ(IpTextToNumber(L"10.0.0"), 0u);
    EXPECT_EQ(IpTextToNumber(L"host"), 0u);
    EXPECT_EQ(HexToIpText(L"0A000007"), L"10.0.0.7");
    EXPECT_EQ(HexToIpText(L"c0a80102"), L"192.168.1.2");
    // Empty text is the failure result, for a digit outside hex and for nine digits where an
    // address has at most eight.
    EXPECT_EQ(HexToIpText(L"1G"), L"");
    EXPECT_EQ(HexToIpText(L"123456789"), L"");
    // Unusable addresses are skipped; the separator follows every address but the last place.
    EXPECT_EQ(FormatInnerIps({L"10.0.0.7", L"bad", L"192.168.1.2"}), L"0A000007;C0A80102");
    TP2PClientInfo info;
    // Written as six hex digits with leading zeros, so 0x12 becomes 000012.
    info.ownPreferTypes = 0x12;
    EXPECT_EQ(ClientValuesOf(info).preferTypes, L"000012");
}

TEST(ShareContentBodiesTest, ReadersTakeWellFormedBodies) {
    CFileShareInfo info = Sample();
    info.previewImage = L"AAEC";
    info.directImage = 1;
    TOfferBody offer;
    ASSERT_TRUE(ReadOffer(Parsed(BuildOfferBody(info, kOwnModes, {})).Root(), offer));
    EXPECT_EQ(offer.id, info.transferId);
    EXPECT_EQ(offer.modes, kOwnModes);
    EXPECT_TRUE(offer.hasFileInfo);
    EXPECT_EQ(offer.name, L"report <1>.doc");
    EXPECT_EQ(offer.size, 5000000000ULL);
    EXPECT_EQ(offer.directImage, 1);
    EXPECT_EQ(offer.preview, L"AAEC");

    TOfferAnswer answer;
    ASSERT_TRUE(ReadOfferAnswer(Parsed(BuildOfferAnswerBody(L"x", kDefaultModes)).Root(), answer));
    // max-size counts units of 1024 bytes: 4194303 * 1024 is 4294966272, just below 4 GiB.
    EXPECT_EQ(answer.maxBytes, 4194303ULL * 1024);
    // The largest 64-bit number times 1024 does not fit; plain unsigned arithmetic would wrap to
    // 18446744073709550592.
    ASSERT_TRUE(ReadOfferAnswer(
        Parsed(L"<share-content><caps modes=\"block\" max-size=\"18446744073709551615\" /></share-content>").Root(),
        answer));
    EXPECT_EQ(answer.maxBytes, UINT64_MAX);  // saturated, not wrapped

    TFileReference file;
    ASSERT_TRUE(ReadFileReference(Parsed(BuildReconnectBody(L"id-1", 42)).Root(), file));
    EXPECT_EQ(file.id, L"id-1");
    // A separate flag records that the attribute was there, apart from its value.
    EXPECT_TRUE(file.hasCompleteSize);
    EXPECT_EQ(file.completeSize, 42u);

    TP2PClientInfo client;
    client.ownInnerAddresses = {L"10.0.0.7", L"192.168.1.2"};
    client.ownTcpPort = 4000;
    TClientValues values = ClientValuesOf(client);
    // Turns on the punch fields, which the accept answer then carries and the reader gives back as
    // numbers.
    values.withPunch = true;
    values.punchMethod = L"-1";
    values.punchId = L"77";
    TP2PClientInfo read;
    // What one side writes as its own addresses and port, the other reads as the peer's. Hex
    // addresses come back dotted, and the text 330000 is read as hex.
    ASSERT_TRUE(ReadClientInto(Parsed(BuildAcceptAnswerBody(values)).Root(), read, true));
    EXPECT_EQ(read.peerInnerAddresses, (std::vector<std::wstring>{L"10.0.0.7", L"192.168.1.2"}));
    EXPECT_EQ(read.peerTcpPort, 4000);
    EXPECT_EQ(read.peerPreferTypes, 0x330000u);
    EXPECT_EQ(read.peerOuterAddress, L"0.0.0.0");
    EXPECT_EQ(read.punchMethod, -1);
    EXPECT_EQ(read.punchId, 77u);

    TServerTransferRequest request;
    ASSERT_TRUE(ReadServerTransferRequest(
        Parsed(BuildServerTransferRequestBody(Sample(), L"BLOCK", false, L"unknown")).Root(), request));
    // The transmit type is lowered to small letters on reading, so callers can compare it with
    // "block" directly.
    EXPECT_EQ(request.transmitType, L"block");
    EXPECT_EQ(request.url, L"https://relay.example.cn/d?id=7&x=1");
    EXPECT_EQ(request.size, 5000000000ULL);
}

TEST(ShareContentBodiesTest, ReadersRefuseBrokenBodies) {
    // `reader` picks the function the body is given to, which lets one table serve five readers.
    struct Case {
        const char* name;
        const wchar_t* body;
        int reader;  // 0 offer, 1 answer, 2 file, 3 client, 4 server request
    };
    // The numeric cases sit just past a limit: 18446744073709551616 is one above the largest
    // 64-bit value and 65536 one above the largest port. Signs, trailing letters and exponents are
    // refused as well, not read up to the first odd character.
    const Case cases[] = {
        {"offer without caps", L"<share-content id=\"a\"><fileinfo /></share-content>", 0},
        {"fileinfo without file", L"<share-content id=\"a\"><caps modes=\"p2p\" /><fileinfo><transmit /></fileinfo>"
                                  L"</share-content>", 0},
        {"size not a number", L"<share-content id=\"a\"><caps /><fileinfo><transmit /><file size=\"12x\" /></fileinfo>"
                              L"</share-content>", 0},
        {"negative size", L"<share-content id=\"a\"><caps /><fileinfo><transmit /><file size=\"-1\" /></fileinfo>"
                          L"</share-content>", 0},
        {"size above 64 bits", L"<share-content id=\"a\"><caps /><fileinfo><transmit /><file "
                               L"size=\"18446744073709551616\" /></fileinfo></share-content>", 0},
        {"answer without caps", L"<share-content><client /></share-content>", 1},
        {"answer max-size missing", L"<share-content><caps modes=\"p2p\" /></share-content>", 1},
        {"accept without file", L"<share-content action=\"accept\"><client /></share-content>", 2},
        {"completesize not a number", L"<share-content action=\"accept\"><file id=\"a\" completesize=\"1e3\" />"
                                      L"</share-content>", 2},
        {"port above 16 bits", L"<share-content><client tcp-port=\"65536\" /></share-content>", 3},
        {"inner address not hex", L"<share-content><client inner-ip=\"0A00000Z\" /></share-content>", 3},
        {"no client", L"<share-content />", 3},
        {"request of another type", L"<action type=\"other\" method=\"request\"><transmit /><file size=\"1\" />"
                                    L"</action>", 4},
        {"request without transmit", L"<action type=\"share-content\" method=\"request\"><file size=\"1\" />"
                                     L"</action>", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed(c.body);
        TOfferBody offer;
        TOfferAnswer answer;
        TFileReference file;
        TP2PClientInfo client;
        // A marker value: if the reader changed the port before it noticed the error, the 9 would
        // be gone.
        client.peerTcpPort = 9;
        TServerTransferRequest request;
        switch (c.reader) {
            case 0: EXPECT_FALSE(ReadOffer(parsed.Root(), offer)); break;
            case 1: EXPECT_FALSE(ReadOfferAnswer(parsed.Root(), answer)); break;
            case 2: EXPECT_FALSE(ReadFileReference(parsed.Root(), file)); break;
            case 3:
                EXPECT_FALSE(ReadClientInto(parsed.Root(), client, true));
                EXPECT_EQ(client.peerTcpPort, 9);  // unchanged
                break;
            default: EXPECT_FALSE(ReadServerTransferRequest(parsed.Root(), request)); break;
        }
    }
    // A document without a root element gives a null pointer, which has to be refused like a
    // broken body.
    EXPECT_FALSE(ReadOffer(nullptr, *std::make_unique<TOfferBody>()));
}

TEST(ShareContentBodiesTest, ModesAreMatchedWithExactCase) {
    EXPECT_TRUE(ModesContain(kOwnModes, L"scV2"));
    // Modes differing from scV2 in the case of a single letter or two do not match, whether the
    // odd spelling is in the list or in the name asked for.
    EXPECT_FALSE(ModesContain(L"block;relay;p2p;relayV2;SCV2", L"scV2"));
    EXPECT_FALSE(ModesContain(kOwnModes, L"ScV2"));
}

TEST(ShareContentBodiesTest, PeerFileNamesBecomeSafeBaseNames) {
    // 300 ASCII letters are 300 bytes of UTF-8 and over the limit, while 245 are still accepted.
    const std::wstring long300(300, L'a');
    const std::wstring long245(245, L'b');
    // Everything up to the last slash or backslash goes, and control characters are removed. If
    // nothing usable is left, as for "dir/" or "..", the name becomes "file". A name that is too
    // long is replaced in the same way, not shortened. The limit counts UTF-8 bytes: 82 characters
    // of 3 bytes make 246 and are refused, although 245 single-byte letters pass.
    const struct {
        std::wstring name;
        std::wstring safe;
    } cases[] = {
        {L"../../x", L"x"},
        {L"a/b", L"b"},
        {L"C:\\x\\y.exe", L"y.exe"},
        {L"..", L"file"},
        {L".", L"file"},
        {L"", L"file"},
        {L"dir/", L"file"},
        {L"a\x01\nb\x7f.txt", L"ab.txt"},
        {L"\r\n", L"file"},
        {long300, L"file"},
        {long245, long245},
        {L"报告.doc", L"报告.doc"},
        {std::wstring(82, L'报'), L"file"},  // 246 bytes of UTF-8
    };
    for (const auto& c : cases) {
        // Narrowing the characters garbles names outside ASCII, which matters only for the label
        // printed with a failure; 20 characters keep the long names readable.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()).substr(0, 20));
        EXPECT_EQ(SafeFileName(c.name), c.safe);
    }
}

}  // namespace
}  // namespace quillo::test
