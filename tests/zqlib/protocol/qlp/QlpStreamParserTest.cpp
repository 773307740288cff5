/*
 * Feeds byte strings to CQlpStreamParser and compares the requests, responses and errors it
 * raises. The tests attach a recorder or a slot to the parser's signals, then pass input in one
 * piece, in chunks or byte by byte, since message borders need not fall on the borders of the
 * calls. Bytes of an unfinished message stay in the parser between calls. Covered are framing by
 * line ends and body length, recovery after malformed or oversized input, start line and header
 * forms, the choice of reading a body as XML, and what happens when a slot throws.
 */
#include "zqlib/protocol/qlp/QlpStreamParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqprotocol {
namespace qlp {
namespace {

// Records what a parser raises: "Q|" or "S|" and the message's wire form, or "error".
struct Recorder {
    // The slots hold a pointer to this recorder, so it must stay where it was built for as long as
    // the parser is fed. The tests declare it right after its parser.
    explicit Recorder(CQlpStreamParser& parser) {
        parser.OnRequest.connect([this](const std::shared_ptr<CQlpRequest>& r) {
            requests.push_back(r);
            events.push_back("Q|" + r->ToUtf8String());
        });
        parser.OnResponse.connect([this](const std::shared_ptr<CQlpResponse>& r) {
            responses.push_back(r);
            events.push_back("S|" + r->ToUtf8String());
        });
        parser.OnParseError.connect([this] { events.push_back("error"); });
    }
    // Holds messages and errors in one list, so that their relative order is checked too; the two
    // lists below keep the objects for a look at single fields.
    std::vector<std::string> events;
    std::vector<std::shared_ptr<CQlpRequest>> requests;
    std::vector<std::shared_ptr<CQlpResponse>> responses;
};

// Many callers pass a temporary string that ends with the call, so the parser must hold its own
// copy of what it has not yet used up.
void Feed(CQlpStreamParser& parser, const std::string& bytes) { parser.Feed(bytes.data(), bytes.size()); }

// A recorded exchange in the writer's own form, so that writing the parsed messages gives it back.
const std::string kMessages[] = {
    "M sip:916098835@qlp.example.cn;p=5166 QLP/4.0\r\n"
    "F: sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d\r\n"
    "I: 7\r\n"
    "Q: 1 M\r\n"
    "C: text/plain\r\n"
    "K: SaveHistory\r\n"
    "L: 23\r\n"
    "\r\n"
    "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x99\x9A\xE4\xB8\x8A\xE8\xA7\x81 ok\r\n",
    "QLP/4.0 200 OK\r\n"
    "F: sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d\r\n"
    "I: 3\r\n"
    "Q: 1 S\r\n"
    "\r\n",
    "QLP/4.0 401 Unauthoried\r\n"
    "F: 916098834\r\n"
    "I: 1\r\n"
    "Q: 1 R\r\n"
    "W: Digest algorithm=\"SHA1-sess-v4\",nonce=\"4BB1E0F1B1C5\",key=\"A0B1\",signature=\"5E6F\"\r\n"
    "\r\n",
    "BN 916098834 QLP/4.0\r\n"
    "F: sip:916098836@qlp.example.cn;p=5166\r\n"
    "I: 9\r\n"
    "Q: 2 BN\r\n"
    "N: PresenceV4\r\n"
    "L: 83\r\n"
    "\r\n"
    "<events><event type=\"PresenceChanged\"><contact id=\"1\" n=\"\xE5\xBC\xA0\xE4\xB8\x89\"/></event></events>",
    "QLP/4.0 280 Send SMS OK\r\n"
    "I: 4\r\n"
    "Q: 1 M\r\n"
    "XI: 0A1B\r\n"
    "D: Sun, 09 May 2010 08:00:00 GMT\r\n"
    "L: 0\r\n"
    "\r\n",
};

std::string Stream() {
    std::string all;
    for (const std::string& m : kMessages) all += m;
    return all;
}

// Takes the events from a single feed as the reference, checks these in detail, and then demands
// the same list however the stream is cut.
TEST(QlpStreamParser, RecordedStreamSplitAtEveryByteGivesTheSameMessages) {
    const std::string stream = Stream();
    std::vector<std::string> expected;
    {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        Feed(parser, stream);
        expected = recorder.events;
        ASSERT_EQ(recorder.requests.size(), 2u);
        ASSERT_EQ(recorder.responses.size(), 3u);
        EXPECT_EQ(recorder.requests[0]->body, L"你好，晚上见 ok\r\n");
        EXPECT_EQ(recorder.requests[1]->GetMethod(), L"BN");
        EXPECT_EQ(recorder.requests[1]->GetEventHeader()->GetValue(), L"PresenceV4");
        EXPECT_EQ(recorder.requests[0]->GetXmlDocument(), nullptr);  // text/plain
        ASSERT_NE(recorder.requests[1]->GetXmlDocument(), nullptr);
        EXPECT_EQ(recorder.requests[1]->GetXmlDocument()->FirstChildElement()->GetValue(), L"events");
        EXPECT_EQ(recorder.responses[1]->code, 401);
        EXPECT_EQ(recorder.responses[1]->GetReason(), L"Unauthoried");
        EXPECT_EQ(recorder.responses[1]->GetWWWAuthenticateHeader()->nonce, L"4BB1E0F1B1C5");
        EXPECT_EQ(recorder.responses[2]->GetReason(), L"Send SMS OK");
        EXPECT_EQ(recorder.responses[2]->GetCSeqMethod(), L"M");
    }
    ASSERT_EQ(expected.size(), std::size(kMessages));
    std::string written;
    // Drops the two characters of "Q|" or "S|" that the recorder puts in front. The joined rest
    // must equal the input, which proves both the order and that reading and writing lose nothing.
    for (const std::string& e : expected) written += e.substr(2);
    EXPECT_EQ(written, stream);

    // Each round uses a new parser and leaves both parts non-empty. The cuts also fall between a
    // carriage return and its line feed and inside multi-byte characters, so neither may be judged
    // before it is complete.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        Feed(parser, stream.substr(0, cut));
        Feed(parser, stream.substr(cut));
        ASSERT_EQ(recorder.events, expected) << "cut at " << cut;
    }
    CQlpStreamParser parser;
    Recorder recorder(parser);
    for (char c : stream) parser.Feed(&c, 1);
    EXPECT_EQ(recorder.events, expected);
}

// Expects one error for each bad input, however many things are wrong after the first, and then a
// normal message from the same parser.
TEST(QlpStreamParser, MalformedInputIsSignalledAndTheNextMessageIsRead) {
    const std::string good = "QLP/4.0 200 OK\r\nI: 5\r\nQ: 1 R\r\n\r\n";
    // Some cases need a closer look. One empty line after the start line is tolerated, so "no
    // header line" needs a second one to fail. In the encodings, C3 must be followed by a
    // continuation byte and 28 is none, C0 AF is a two-byte form of a slash, ED A0 80 stands for
    // the surrogate D800, and E4 BD lacks its third byte although the stated length of 2 is met.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty start line", "\r\n"},
        {"lower-case method", "m sip:1@a QLP/4.0\r\n"},
        {"unknown method", "XYZ sip:1@a QLP/4.0\r\n"},
        {"request line of four pieces", "M sip:1@a x QLP/4.0\r\n"},
        {"status line without reason", "QLP/4.0 200\r\n"},
        {"status code not a number", "QLP/4.0 OK 200\r\n"},
        {"start line not UTF-8", "M sip:\xC3\x28 QLP/4.0\r\n"},
        {"carriage return inside the URI", "M sip:1@a\rF:x QLP/4.0\r\n"},
        {"header without colon", "M u QLP/4.0\r\nI: 1\r\nF 1\r\n\r\n"},
        {"header without colon after a length", "M u QLP/4.0\r\nL: 5\r\nQ: 1 M\r\nF 1\r\n\r\n"},
        {"no header line", "M u QLP/4.0\r\n\r\n\r\n"},
        {"header block not UTF-8", "M u QLP/4.0\r\nF: \xFF\xFE\r\n\r\n"},
        {"line feed inside a header", "M u QLP/4.0\r\nF: a\nI: 2\r\n\r\n"},
        {"negative length", "M u QLP/4.0\r\nL: -5\r\n\r\n"},
        {"length not a number", "M u QLP/4.0\r\nL: abc\r\n\r\n"},
        {"length beyond 32 bits", "M u QLP/4.0\r\nL: 99999999999\r\n\r\n"},
        {"length beyond the message bound", "M u QLP/4.0\r\nL: 4194304\r\n\r\n"},
        {"body not UTF-8", "M u QLP/4.0\r\nL: 2\r\n\r\n\xC3\x28"},
        {"body with an overlong encoding", "M u QLP/4.0\r\nL: 2\r\n\r\n\xC0\xAF"},
        {"body with an encoded surrogate", "M u QLP/4.0\r\nL: 3\r\n\r\n\xED\xA0\x80"},
        {"body cut inside a character", "M u QLP/4.0\r\nL: 2\r\n\r\n\xE4\xBD"},
    };
    for (const auto& c : cases) {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        Feed(parser, c.bytes);
        EXPECT_EQ(recorder.events, std::vector<std::string>{"error"}) << c.name;
        // The good message comes in a call of its own. It is read correctly only if the parser has
        // dropped the rest of the bad input and gone back to expecting a start line.
        Feed(parser, good);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"error", "S|" + good})) << c.name;
    }
}

// Tries the size bound on a line without an end, on headers without an end, and on a declared
// length, and checks that the parser works again afterwards.
TEST(QlpStreamParser, OversizedInputIsDroppedInsteadOfBuffered) {
    const std::string good = "O u QLP/4.0\r\nI: 1\r\n\r\n";
    // One byte over the bound and no line end, so the parser has to give up on size alone instead
    // of waiting for the line to finish.
    const std::string endlessLine(CQlpStreamParser::kMaxMessageSize + 1, 'a');
    const std::string endlessHeaders = "M u QLP/4.0\r\nN: " + std::string(CQlpStreamParser::kMaxMessageSize, 'b');
    // The declared length is 50 below the bound, but the header line of over 100 bytes counts as
    // well and takes the message past it. No body byte is sent, so the error has to come from the
    // length itself.
    const std::string bodyTooLong =
        "M u QLP/4.0\r\nN: " + std::string(100, 'c') + "\r\nL: " +
        std::to_string(CQlpStreamParser::kMaxMessageSize - 50) + "\r\n\r\n";
    for (const std::string& bad : {endlessLine, endlessHeaders, bodyTooLong}) {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        // Passes the input in chunks of 64 KiB, with a shorter last one where needed, so the bound
        // is tested on data gathered over several calls.
        for (size_t at = 0; at < bad.size(); at += 65536) parser.Feed(bad.data() + at, std::min<size_t>(65536, bad.size() - at));
        EXPECT_EQ(recorder.events, std::vector<std::string>{"error"});
        Feed(parser, good);
        ASSERT_EQ(recorder.requests.size(), 1u);
        EXPECT_EQ(recorder.requests[0]->GetMethod(), L"O");
    }
}

// Shows how loosely start lines are read: a line is taken as a request or a response without its
// version being checked, and repeated blanks are accepted.
TEST(QlpStreamParser, StartLineForms) {
    const struct {
        const char* line;
        bool request;
        const wchar_t* text;  // method or reason
        int code;
    } cases[] = {
        {"SIP/2.0 200 OK", false, L"OK", 200},               // no prefix: still a response
        {"QLP/4.0  200 OK", false, L"200 OK", 200},          // two blanks: the reason starts with the code
        {"QLP/4.0 404 Not Found Here", false, L"Not Found Here", 404},
        {"QLP/4.0 999 Odd", false, L"Odd", 0},               // outside 100..700: not stored
        {"QLP/9.9 188 Partial", false, L"Partial", 188},
        {"NEG sip:1@a QLP/4.0", true, L"NEG", 0},
        {"SUB  sip:1@a  QLP/5.0", true, L"SUB", 0},
    };
    for (const auto& c : cases) {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        Feed(parser, std::string(c.line) + "\r\nI: 1\r\n\r\n");
        if (c.request) {
            ASSERT_EQ(recorder.requests.size(), 1u) << c.line;
            EXPECT_EQ(recorder.requests[0]->GetMethod(), c.text);
            // Extra blanks between the pieces do not become part of the URI, as the SUB case with
            // two blanks on each side shows.
            EXPECT_EQ(recorder.requests[0]->GetUri(), L"sip:1@a");
        } else {
            ASSERT_EQ(recorder.responses.size(), 1u) << c.line;
            EXPECT_EQ(recorder.responses[0]->GetReason(), c.text) << c.line;
            EXPECT_EQ(recorder.responses[0]->code, c.code) << c.line;
            // The version reported is fixed and not taken from the line: "SIP/2.0" and "QLP/9.9"
            // both come back as QLP/4.0.
            EXPECT_EQ(recorder.responses[0]->GetVersion(), L"QLP/4.0");
        }
    }
}

TEST(QlpStreamParser, HeaderBlockDetails) {
    CQlpStreamParser parser;
    Recorder recorder(parser);
    // An empty line straight after the start line is skipped; unknown names are read and dropped; the factory
    // builds the typed classes; L: 0 means no body, so the next bytes are the next start line.
    Feed(parser,
         "I u QLP/4.0\r\n\r\n"
         "e: 1\r\nM: 2\r\nSN: nick\r\nSV: 1\r\nZZ: z\r\n"
         "  ep : pc , web \r\nx: 30\r\nrq: r\r\nL: 0\r\n\r\n"
         "QLP/4.0 200 OK\r\n");
    ASSERT_EQ(recorder.requests.size(), 1u);
    const auto& request = recorder.requests[0];
    // Five of the header lines are missing because their names are unknown. The kept ones are
    // written with upper-case names and without outer blanks, so "  ep : pc , web " becomes "EP:
    // pc , web".
    EXPECT_EQ(request->ToUtf8String(), "I u QLP/4.0\r\nEP: pc , web\r\nX: 30\r\nRQ: r\r\nL: 0\r\n\r\n");
    EXPECT_EQ(request->GetExpiresHeader()->seconds, 30);
    // The blanks around the comma stay in the header's text but are trimmed from the parsed
    // entries.
    EXPECT_EQ(std::dynamic_pointer_cast<CQlpEndPointsHeader>(request->FindHeader(L"EP"))->endPoints,
              (std::vector<std::wstring>{L"pc", L"web"}));
    EXPECT_NE(std::dynamic_pointer_cast<CQlpRequireHeader>(request->FindHeader(L"rq")), nullptr);
    EXPECT_TRUE(recorder.responses.empty());  // its headers have not come yet

    // The first L header gives the body's length.
    CQlpStreamParser twoLengths;
    Recorder twoRecorder(twoLengths);
    // With a length of 9 the body would swallow "abO u QLP" and spoil the second message. With 2
    // it is "ab", and the next request starts right behind it.
    Feed(twoLengths, "O u QLP/4.0\r\nL: 2\r\nL: 9\r\n\r\nabO u QLP/4.0\r\nI: 1\r\n\r\n");
    ASSERT_EQ(twoRecorder.requests.size(), 2u);
    EXPECT_EQ(twoRecorder.requests[0]->body, L"ab");

    // Lines ended by a line feed alone never end anything.
    CQlpStreamParser lfOnly;
    Recorder lfRecorder(lfOnly);
    Feed(lfOnly, "O u QLP/4.0\nI: 1\n\n");
    // Neither a message nor an error: without a carriage return and line feed pair the start line
    // is still unfinished, so the parser goes on waiting.
    EXPECT_TRUE(lfRecorder.events.empty());
}

TEST(QlpStreamParser, BodyWaitsForItsLastByte) {
    CQlpStreamParser parser;
    Recorder recorder(parser);
    // The length of 6 covers two characters of three bytes each, and only the first is sent here.
    // A whole character is present, yet nothing may be raised until the byte count is reached.
    Feed(parser, "M u QLP/4.0\r\nQ: 1 M\r\nC: text/plain\r\nL: 6\r\n\r\n\xE4\xB8\xAD");
    EXPECT_TRUE(recorder.events.empty());
    Feed(parser, "\xE6\x96\x87");
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0]->body, L"中文");
}

// The body is read as XML if the content type is text/xml, with or without parameters, or if there
// is no content type and the method in the CSeq header is not I. The message itself is raised in
// each case, with or without a document.
TEST(QlpStreamParser, BodiesAreReadAsXmlByContentTypeOrMethod) {
    const std::string xml = "<results><contact id=\"1\"/></results>";
    const struct {
        const char* headers;
        const std::string body;
        bool document;
    } cases[] = {
        {"Q: 1 S\r\n", xml, true},                           // no content type: XML unless the method is I
        {"Q: 1 I\r\n", xml, false},
        {"Q: 1 I\r\nC: text/xml;charset=utf-8\r\n", xml, true},
        {"Q: 1 S\r\nC: text/plain\r\n", xml, false},
        {"Q: 1 S\r\nC: text/XML\r\n", xml, false},          // the comparison is case-sensitive
        {"Q: 1 I\r\nQ: 1 S\r\n", xml, false},                // the first CSeq and content type count
        {"Q: 1 S\r\nC: text/plain\r\nC: text/xml\r\n", xml, false},
        {"C: text/xml\r\n", xml, false},                      // no CSeq: not read
        {"Q: 1 S\r\n", "<results><contact", false},          // not well-formed: raised without a document
        {"Q: 1 S\r\n", "plain words", false},
    };
    for (const auto& c : cases) {
        CQlpStreamParser parser;
        Recorder recorder(parser);
        // The length is computed from the body, so the outcome depends on the headers and the
        // content and not on framing.
        Feed(parser, std::string("QLP/4.0 200 OK\r\n") + c.headers + "L: " + std::to_string(c.body.size()) +
                         "\r\n\r\n" + c.body);
        ASSERT_EQ(recorder.responses.size(), 1u) << c.headers << c.body;
        EXPECT_EQ(recorder.responses[0]->GetXmlDocument() != nullptr, c.document) << c.headers << c.body;
    }
}

// A body may carry passwords, so a failed XML read must leave its length in the log but none of
// its text.
TEST(QlpStreamParser, BodyThatIsNotXmlIsLoggedByItsLengthOnly) {
    quillo::test::LogCapture log;
    // If the capture had not started, the search for the password would find nothing and prove
    // nothing.
    ASSERT_TRUE(log.Started());
    CQlpStreamParser parser;
    Recorder recorder(parser);
    // The credentials element is not closed, so the XML is not well-formed. The log must give the
    // body's 44 bytes as its length, and the request is still raised.
    const std::string body = "<args><credentials password=\"s3cret\"></args>";
    Feed(parser, "S u QLP/4.0\r\nQ: 1 S\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    log.Stop();
    ASSERT_EQ(recorder.requests.size(), 1u);
    const std::vector<std::wstring> texts = log.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::wstring& logged = texts[0];
    EXPECT_NE(logged.find(L"xml解析失败"), std::wstring::npos) << logged;
    EXPECT_NE(logged.find(L"Body Length: " + std::to_wstring(body.size())), std::wstring::npos) << logged;
    EXPECT_EQ(logged.find(L"s3cret"), std::wstring::npos) << logged;
}

// An exception from a slot passes out of Feed, so the parser must have removed the raised message
// beforehand and must keep the bytes that follow it.
TEST(QlpStreamParser, ThrowingSlotLeavesParserReadyForTheNextMessage) {
    CQlpStreamParser parser;
    int seen = 0;
    parser.OnRequest.connect([&](const std::shared_ptr<CQlpRequest>&) {
        if (++seen == 1) throw std::runtime_error("slot failed");
    });
    const std::string message = "M u QLP/4.0\r\nI: 1\r\nL: 2\r\n\r\nab";
    // Both messages arrive in one call, but the throw on the first ends that call before the
    // second is raised.
    EXPECT_THROW(Feed(parser, message + message), std::runtime_error);
    EXPECT_EQ(seen, 1);
    Feed(parser, message);  // the second message was kept; the third follows it
    // One call before the throw, then the kept second message and the new third make three. Had
    // the first message stayed in the buffer, it would be raised again and the count would be 4.
    EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol
