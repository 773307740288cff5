// The client's sign-in and the ends of a session, seen as the container sees them: the user-state events, the
// message boxes and the registration the local service holds. The main object, login and the callback adapter run
// over the real libzqlib.so; the service runs in this process on a clock that the tests leave still, so a
// registration that ends did not expire.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <unistd.h>

#include <qsens.h>
#include <zqlib/zqlib.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/Main/CertiCode.h"
#include "QuilloPAx/Main/Login.h"
#include "sim/lib/SimPicture.h"
#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/support/HostLogText.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::wstring>;

constexpr wchar_t kSid[] = L"900001";
constexpr wchar_t kPassword[] = L"demo-pass-1";
constexpr char kUserId[] = "100001";
const std::wstring kSignedIn = L"OnUserStateChange(1)";
const std::wstring kFailed = L"OnUserStateChange(0)";
const std::wstring kLoggedOut = L"OnUserStateChange(2)";

class ClientE2eTest : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        folder = std::filesystem::temp_directory_path() / ("quillopax-e2e-" + std::to_string(::getpid()));
        const sim::TSimStartResult started =
            StartTestService(service, folder, Seed(), [this] { return start + std::chrono::milliseconds(simMs.load()); });
        ASSERT_EQ(started.code, 0) << started.message;
        // Boxes are answered with their first button and noted as "caption: text"; other modal windows go to
        // onModal.
        AnswerBoxesWithFirstButton(boxes, onModal);
        client = std::make_unique<ClientUnderTest>(installDir.wstring());
        ASSERT_EQ(client->preCreate, 0);
    }
    void TearDown() override {
        client.reset();
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PaxUi::TearDown();
    }

    virtual sim::TSimSeed Seed() { return DemoSeed(); }
    ContainerEvents& Events() { return client->events; }
    bool Registered(const char* user = kUserId) const { return service.IsRegistered(user); }
    // Whether libzqlib.so still knows the agent.
    static bool AgentExists(int32_t agent) {
        _ZqGlobalPermission permission{};
        return ZqQueryGlobalPermission(agent, &permission) != -2;
    }
    // Signs the demo user in and waits until the container heard it.
    void SignIn() {
        client->SignIn(kSid, kPassword);
        ASSERT_TRUE(client->WaitForEvent(kSignedIn));
        ASSERT_TRUE(Registered());
    }
    // Runs what the loop holds now and what that posts in turn.
    static void Settle() {
        for (int i = 0; i < 3; ++i) PumpOnce();
    }
    // QLP requests the user sent, by their first line and one header ("R ... X: 0").
    size_t Sent(const std::string& method, const std::string& header) const {
        size_t n = 0;
        for (const sim::TSimTranscriptEntry& e : service.Transcript())
            if (e.incoming && e.user == kUserId && e.text.rfind(method + " ", 0) == 0 &&
                e.text.find("\r\n" + header + "\r\n") != std::string::npos)
                ++n;
        return n;
    }

    std::filesystem::path folder;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<int64_t> simMs{0};
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> client;
    Lines boxes;
    std::function<void(ns_quillo_ui::iwindow*)> onModal;
};

TEST_F(ClientE2eTest, SignInIsAnnouncedOnceAndTheServiceHoldsTheRegistration) {
    ASSERT_EQ(client->create, 0);
    SignIn();
    EXPECT_EQ(Events().Starting(L"OnUserStateChange"), Lines{kSignedIn});
    EXPECT_TRUE(Login::Instance().IsLoggedIn());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ClientE2eTest, AWrongPasswordShowsOneBoxAndIsAnnouncedAsFailed) {
    client->SignIn(kSid, L"not-the-password");
    ASSERT_TRUE(client->WaitForEvent(kFailed));
    Settle();
    EXPECT_EQ(boxes, Lines{L"Quillo企业版: 账号或密码错误!"});
    EXPECT_EQ(Events().Starting(L"OnUserStateChange"), Lines{kFailed});
    EXPECT_FALSE(Registered());
    EXPECT_FALSE(Login::Instance().IsLoggedIn());
}

// Both logouts the container asks for end the session in the service and are announced once; the old agent is
// deleted once the core has finished with it.
TEST_F(ClientE2eTest, LogoutOfEitherTypeIsAnnouncedOnceAndLeavesNoRegistration) {
    for (const int type : {2, 1}) {
        SCOPED_TRACE(type);
        Events().lines.clear();
        SignIn();
        const int32_t agent = Login::Instance().GetAgent();
        CQuilloMain::Instance().Logout(type, L"");
        ASSERT_TRUE(client->WaitFor([&] { return !Registered() && !AgentExists(agent); }));
        Settle();
        EXPECT_EQ(Events().Starting(L"OnUserStateChange"), (Lines{kSignedIn, kLoggedOut}));
        // One deregistration per logout (the transcript keeps the first round's).
        EXPECT_EQ(Sent("R", "X: 0"), type == 2 ? 1u : 2u);
        EXPECT_FALSE(Login::Instance().IsLoggedIn());
    }
    EXPECT_TRUE(boxes.empty());
}

// The service's ends of a session and a lost link: each is announced once and leaves no registration.
TEST_F(ClientE2eTest, TheServicesEndsOfASessionAreAnnouncedOnce) {
    struct Case {
        const char* name;
        std::function<void(sim::CSimService&)> end;
        std::wstring announced;
        Lines boxes;
    };
    const Case cases[] = {
        {"deregistered", [](sim::CSimService& s) { s.SendDeregistered(kUserId); }, kLoggedOut, {}},
        {"link dropped", [](sim::CSimService& s) { s.DropLink(kUserId); }, kLoggedOut, {}},
        {"unsubscribed", [](sim::CSimService& s) { s.SendUnsubscribed(kUserId); }, kFailed,
         {L"Quillo企业版: 注销了Quillo服务"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events().lines.clear();
        boxes.clear();
        SignIn();
        c.end(service);
        ASSERT_TRUE(client->WaitForEvent(c.announced));
        Settle();
        EXPECT_EQ(Events().Starting(L"OnUserStateChange"), (Lines{kSignedIn, c.announced}));
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_FALSE(Registered());
        EXPECT_FALSE(Login::Instance().IsLoggedIn());
    }
}

// A locked desktop sets the signed-in user away at the service, which other users then see, and the unlock sets
// online again (the user's default away settings have the lock rule on).
TEST_F(ClientE2eTest, ALockedDesktopShowsTheUserAwayAndTheUnlockOnlineAgain) {
    SignIn();
    const auto presenceSet = [&](const char* value) {
        return [this, value] {
            for (const sim::TSimTranscriptEntry& e : service.Transcript())
                if (e.incoming && e.user == kUserId && e.text.find("\r\nN: SetPresenceV4\r\n") != std::string::npos &&
                    e.text.find(std::string("<basic value=\"") + value + "\"") != std::string::npos)
                    return true;
            return false;
        };
    };
    qsens::Publish(qsens::SystemEvent::DisplayLock);
    EXPECT_TRUE(client->WaitFor(presenceSet("100")));
    qsens::Publish(qsens::SystemEvent::DisplayUnlock);
    EXPECT_TRUE(client->WaitFor(presenceSet("400")));
}

// What the container sets for the signed-in user reaches the service, and the service's copy comes back with
// the next sign-in.
TEST_F(ClientE2eTest, PresenceMoodPhraseAndSmsReceptionSetByTheContainerReachTheService) {
    SignIn();
    CQuilloMain& main = CQuilloMain::Instance();
    const auto sentWith = [&](const char* method, const std::string& piece) {
        return [this, method, piece] {
            for (const sim::TSimTranscriptEntry& e : service.Transcript())
                if (e.incoming && e.user == kUserId && e.text.find(std::string("\r\nN: ") + method + "\r\n") != std::string::npos &&
                    e.text.find(piece) != std::string::npos)
                    return true;
            return false;
        };
    };
    main.SettingCurrentStatus(600, L"");
    EXPECT_TRUE(client->WaitFor(sentWith("SetPresenceV4", "<basic value=\"600\"")));
    main.SettingComMoodPhrase(L"今天很忙");
    EXPECT_TRUE(client->WaitFor(sentWith("SetUserInfoV4", "今天很忙")));
    EXPECT_TRUE(client->WaitFor([&] { return main.GetComMoodPhrase() == L"今天很忙"; }));
    main.SetRecvSmsAbility(L"3");
    EXPECT_TRUE(client->WaitFor([&] { return main.GetRecvSmsAbility() == L"3"; }));

    const int32_t agent = Login::Instance().GetAgent();
    main.Logout(2, L"");
    ASSERT_TRUE(client->WaitFor([&] { return !Registered() && !AgentExists(agent); }));
    Events().lines.clear();
    SignIn();
    EXPECT_EQ(main.GetRecvSmsAbility(), L"3");
    EXPECT_EQ(main.GetComMoodPhrase(), L"今天很忙");
    EXPECT_TRUE(boxes.empty());
}

// B's portrait, uploaded with B's credential as B's client does, is fetched by A's client and written by the
// container's call as a BMP with the picture's own pixels.
TEST_F(ClientE2eTest, AContactsPortraitIsWrittenAsABmpOfThePeersPicture) {
    QImage drawn(48, 40, QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            drawn.setPixel(x, y, qRgb(x < 24 ? 220 : 30, y < 20 ? 200 : 40, (x + y) % 2 ? 90 : 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "JPEG", 90));
    const QImage picture = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
    std::string upload = "POST /hds/setportrait.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ssic=" +
                         service.SeedCredential("100002") + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         std::to_string(jpeg.size()) + "\r\n\r\n";
    upload.append(jpeg.constData(), static_cast<size_t>(jpeg.size()));
    std::string crc;
    ASSERT_EQ(service.FeedHttp(sim::ESimListener::Https, upload, crc), 200) << crc;

    SignIn();
    CQuilloMain& main = CQuilloMain::Instance();
    const std::wstring path = Util::GetTempFolder() + L"/ContactPortrait/900002.bmp";
    // Until the image arrived the file shows the default portrait.
    EXPECT_EQ(main.GetContactPortrait(L"900002"), path);
    ASSERT_TRUE(client->WaitFor([&] { return service.Counters().portraitDownloads > 0; }));
    QImage written;
    EXPECT_TRUE(client->WaitFor([&] {
        if (main.GetContactPortrait(L"900002") != path) return false;
        written = QImage(QString::fromStdWString(path), "BMP").convertToFormat(QImage::Format_RGB32);
        return written == picture;
    })) << "written " << written.width() << "x" << written.height();
}

// The proxy the container sets is what its test goes through: a test through an HTTP proxy that asks for a
// password reaches the service and passes, one with a wrong password and one at a closed port fail at the
// navigation step. Each progress report is logged once, however many tests ran before.
TEST_F(ClientE2eTest, TheProxySetByTheContainerIsTestedThroughARealProxy) {
    HttpProxyServer proxy("tester", "pr0xy-secret");
    uint16_t closedPort = 0;
    {
        HttpProxyServer closed;
        closedPort = closed.Port();
    }
    CQuilloMain& main = CQuilloMain::Instance();
    // The proxy is the process's and is kept in its settings file: no proxy again whatever the outcome.
    struct NoProxyAfter {
        ~NoProxyAfter() { CQuilloMain::Instance().UpdateHttpProxy(L"<ProxyInfo IsUse=\"0\"/>"); }
    } noProxyAfter;
    const auto reports = [] {
        std::vector<std::wstring> out;
        const std::wstring log = HostLogText();
        const std::wstring mark = L"网络代理测试：";
        for (size_t at = log.find(mark); at != std::wstring::npos; at = log.find(mark, at + 1))
            out.push_back(log.substr(at + mark.size(), log.find(L"<br>", at) - at - mark.size()));
        return out;
    };
    const auto report = [](int step, int result) {
        return L"arg.step : " + std::to_wstring(step) + L",arg.result : " + std::to_wstring(result);
    };
    struct Case {
        const char* name;
        uint16_t port;
        const wchar_t* password;
        std::vector<std::pair<int, int>> steps;
    };
    const Case cases[] = {
        {"through the proxy", proxy.Port(), L"pr0xy-secret", {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 1}}},
        {"wrong password", proxy.Port(), L"wrong", {{2, 0}, {2, 3}}},
        {"closed port", closedPort, L"pr0xy-secret", {{2, 0}, {2, 3}}},
    };
    std::vector<std::wstring> expected = reports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.UpdateHttpProxy(L"<ProxyInfo IsUse=\"2\" ProxyAddress=\"127.0.0.1:" + std::to_wstring(c.port) +
                             L"\" UserName=\"tester\" Password=\"" + c.password + L"\"/>");
        for (const auto& [step, result] : c.steps) expected.push_back(report(step, result));
        ASSERT_EQ(main.TestHttpProxy(), 0);
        ASSERT_TRUE(client->WaitFor([&] { return reports().size() >= expected.size(); }));
        Settle();
        EXPECT_EQ(reports(), expected);
    }
    // The passing test's requests went through the proxy to the service's address with the password; the wrong
    // one was the last to reach it, and nothing reached the closed port's.
    const std::vector<HttpRecordedRequest> seen = proxy.Requests();
    const std::string target = "127.0.0.1:" + std::to_string(service.Endpoints().httpsPort);
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "CONNECT");
        EXPECT_EQ(seen[i].target, target);
        EXPECT_EQ(seen[i].Header("Proxy-Authorization"),
                  i + 1 < seen.size() ? "Basic dGVzdGVyOnByMHh5LXNlY3JldA=="   // tester:pr0xy-secret
                                      : "Basic dGVzdGVyOndyb25n");              // tester:wrong
    }
    EXPECT_EQ(HostLogText().find(L"pr0xy-secret"), std::wstring::npos);
}

TEST_F(ClientE2eTest, APushedSystemMessageReachesTheContainerAsItsDocument) {
    SignIn();
    ASSERT_TRUE(service.PushSystemMessage(
        kUserId,
        "<msg id=\"77\" type=\"notice\" show-once=\"0\"><content>系统维护通知</content>"
        "<url style=\"mini:300,200;auto:1\">https://portal.example.com/n?t=1</url></msg>"));
    ASSERT_TRUE(client->WaitFor([&] { return !Events().Starting(L"OnComSystemMsg").empty(); }));
    EXPECT_EQ(Events().Starting(L"OnComSystemMsg"),
              Lines{L"OnComSystemMsg(<SysMsg>\r\n<Id>77</Id>\r\n<Type>0</Type>\r\n<Content>系统维护通知</Content>\r\n"
                    L"<MsgUrl>https://portal.example.com/n?t=1</MsgUrl>\r\n<MiniShow>1</MiniShow>\r\n"
                    L"<AutoShow>1</AutoShow>\r\n<Height>200</Height>\r\n<Width>300</Width>\r\n</SysMsg>\r\n)"});
}

// Whether the picture appears somewhere in the image, pixel for pixel.
bool Contains(const QImage& image, const QImage& picture) {
    for (int top = 0; top + picture.height() <= image.height(); ++top) {
        for (int left = 0; left + picture.width() <= image.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x)
                    same = (image.pixel(left + x, top + y) & 0xFFFFFF) == (picture.pixel(x, y) & 0xFFFFFF);
            if (same) return true;
        }
    }
    return false;
}

// A service that asks for a picture code at sign-on: one dialog shows the picture it served; the code typed there
// signs the user in, and a cancel ends the logon and deletes its agent.
TEST_F(ClientE2eTest, TheVerificationDialogShowsTheServedPictureAndTheTypedCodeSignsIn) {
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "cancelled");
        Events().lines.clear();
        int dialogs = 0;
        bool pictureShown = false;
        int32_t agent = 0;
        onModal = [&](ns_quillo_ui::iwindow* w) {
            ++dialogs;
            agent = Login::Instance().GetAgent();
            // The picture arrives after the dialog opened; it is looked for until it shows.
            ClientUnderTest::WaitFor([&] {
                const std::string code = service.LastPictureCode();
                if (code.empty()) return false;
                const std::string bmp = sim::DrawCodeBitmap(code);
                const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()),
                                                        static_cast<int>(bmp.size()), "BMP");
                QImage shown;
                if (!qwin32::GrabWindow(w->get_hwnd(), &shown)) return false;
                pictureShown = Contains(shown.convertToFormat(QImage::Format_RGB32), picture);
                return pictureShown;
            });
            PixelProbe(Grab(w)).Save(typed ? "verification_dialog" : "verification_dialog_cancelled");
            ns_quillo_ui::icontrol* root = w->get_root();
            if (typed) {
                const std::string code = service.LastPictureCode();
                root->find_child(4)->set_text(std::wstring(code.begin(), code.end()).c_str());
                root->find_child(4)->get_event_source()->fire(ns_quillo_ui::kEventKey, VK_RETURN, 0);
            } else {
                root->find_child(9)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 9, 0);
            }
        };
        client->SignIn(L"900002", L"demo-pass-2");
        if (typed) {
            ASSERT_TRUE(client->WaitForEvent(kSignedIn));
            EXPECT_TRUE(Registered("100002"));
            CQuilloMain::Instance().Logout(2, L"");
            ASSERT_TRUE(client->WaitFor([&] { return !Registered("100002") && !AgentExists(agent); }));
        } else {
            ASSERT_TRUE(client->WaitFor([&] { return dialogs == 1 && agent != 0 && !AgentExists(agent); }));
            Settle();
            EXPECT_EQ(Login::Instance().GetAgent(), 0);
            EXPECT_EQ(Events().Count(kSignedIn), 0u);
            EXPECT_FALSE(Registered("100002"));
        }
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(pictureShown);
        EXPECT_TRUE(boxes.empty());
    }
}

// The window's end signs the user out on the way: the service hears the deregistration, with its clock still, so
// well within a second rather than by expiry. The agent goes before the core is cleaned, also one whose sign-in
// failed, since nothing would delete it afterwards.
class WindowsEndTest : public ClientE2eTest, public testing::WithParamInterface<bool> {};

TEST_P(WindowsEndTest, DeregistersTheUserAndDeletesTheAgent) {
    const bool signedIn = GetParam();
    if (signedIn) {
        SignIn();
    } else {
        client->SignIn(kSid, L"not-the-password");
        ASSERT_TRUE(client->WaitForEvent(kFailed));
        Settle();
    }
    const int32_t agent = Login::Instance().GetAgent();
    ASSERT_NE(agent, 0);
    client->Stop();
    EXPECT_FALSE(AgentExists(agent));
    EXPECT_EQ(Login::Instance().GetAgent(), 0);
    ASSERT_TRUE(ClientUnderTest::WaitFor([&] { return !Registered(); }));
    EXPECT_EQ(Sent("R", "X: 0"), signedIn ? 1u : 0u);
    EXPECT_EQ(simMs.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(SignedInOrFailed, WindowsEndTest, testing::Bool());

// Both demo users signed in at once: this process is one client, a second process of this program the other.
class TwoClientsTest : public ClientE2eTest {
protected:
    sim::TSimSeed Seed() override { return DemoSeed(true); }
};

TEST_F(TwoClientsTest, TwoClientsAreSignedInAtOnce) {
    SignIn();
    // The second-client mode runs where the environments are set up, which needs a test to run; it ends the
    // process before any test does.
    SecondClientProcess second({"--gtest_filter=TwoClientsTest.*"},
                               {"QUILLO_E2E_SECOND_CLIENT=900002", "QUILLO_E2E_SECOND_PASSWORD=demo-pass-2"});
    ASSERT_TRUE(second.Started());
    // Its line comes once it is signed in (its output ends first when it fails).
    EXPECT_EQ(second.Line("signed-in"), "") << second.output;
    EXPECT_TRUE(Registered("100001"));
    EXPECT_TRUE(Registered("100002"));
    EXPECT_EQ(Events().Starting(L"OnUserStateChange"), Lines{kSignedIn});

    EXPECT_TRUE(second.Finish());
    EXPECT_TRUE(Registered("100001"));
}

// What A's container sets, and A's locked desktop, are what B's client shows of A.
TEST_F(TwoClientsTest, APresenceAMoodPhraseAndALockSetInAReachB) {
    SignIn();
    SecondClientProcess b({"--gtest_filter=TwoClientsTest.*"},
                          {"QUILLO_E2E_SECOND_CLIENT=900002", "QUILLO_E2E_SECOND_PASSWORD=demo-pass-2",
                           "QUILLO_E2E_SECOND_WATCH=900001"});
    ASSERT_TRUE(b.Started());
    ASSERT_EQ(b.Line("signed-in"), "") << b.output;
    // B's view of A, as it changes: waits for the line, skipping those on the way.
    const auto seenAtB = [&b](const std::string& line) {
        for (std::string next = b.Line("contact "); next != "(ended)"; next = b.Line("contact "))
            if (next == line) return true;
        return false;
    };
    ASSERT_TRUE(seenAtB("400 ")) << b.output;
    CQuilloMain& main = CQuilloMain::Instance();
    main.SettingCurrentStatus(600, L"");
    EXPECT_TRUE(seenAtB("600 ")) << b.output;
    main.SettingComMoodPhrase(L"今天很忙");
    EXPECT_TRUE(seenAtB("600 今天很忙")) << b.output;
    EXPECT_TRUE(client->WaitForEvent(L"ComMoodPhraseChanged(今天很忙)"));
    main.SettingCurrentStatus(400, L"");
    EXPECT_TRUE(seenAtB("400 今天很忙")) << b.output;
    qsens::Publish(qsens::SystemEvent::DisplayLock);
    EXPECT_TRUE(seenAtB("100 今天很忙")) << b.output;
    qsens::Publish(qsens::SystemEvent::DisplayUnlock);
    EXPECT_TRUE(seenAtB("400 今天很忙")) << b.output;
    EXPECT_TRUE(b.Finish());
}

}  // namespace
}  // namespace quillo::test
