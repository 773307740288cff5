// A portrait from one user to another through the local service: B uploads a 96 x 96 JPEG of four quadrants with ZqUpdatePortrait; A's
// page, connected to B's portrait through the client's portrait cache, hears it through a test adapter on A's
// session slots 4 and 6 (as the client's callback adapter hands them on) and gets an image equal to B's in pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "Images.h"
#include "PaxUiInit.h"
#include "PortraitController.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "tests/e2e/ClientDriver.h"
#include "tests/support/ImageFixtures.h"
#include "zqlib/zqlib.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// Session handlers are plain function pointers and cannot capture, so they reach the controller
// through its singleton. The agent id is dropped: the table is registered on A's agent alone.
void OnContactsInfo(int32_t, int32_t count, const _ZqContactsInfoItem* items) {
    CPortraitController::Instance().OnContactsInfoChanged(count, items);
}
// args is this function's own copy, so the pointer handed on is good only until the call returns.
void OnContactPortrait(int32_t, _ZqPortraitChangedArgs args) {
    CPortraitController::Instance().OnContactPortraitChanged(&args);
}

// Globals because the upload callback carries no user pointer. -100 stands for no answer yet, and
// the count tells the test when the result may be read.
int g_uploads = 0;
int32_t g_uploadResult = -100;
void OnUploaded(_ZqAsyncArgs args) {
    ++g_uploads;
    g_uploadResult = args.result;
}

class PortraitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui = std::make_unique<CClientUi>();
        ASSERT_TRUE(ui->HasInstallFolder());
        PaxUi::Init();
        CreateImages();
        TDemoPair pair = StartGlobalDemoPair(std::filesystem::temp_directory_path() /
                                             ("quillo-e2e-portrait-" + std::to_string(::getpid())));
        ASSERT_EQ(pair.error, "");
        a = std::move(pair.a);
        b = std::move(pair.b);
        Util::CoreLink link;
        // The id is copied into a local so that the link's lambda holds a plain number and does
        // not reach through the fixture to the driver.
        const int32_t agent = a->agentId;
        link.currentAgent = [agent] { return agent; };
        Util::SetCoreLink(link);
    }
    void TearDown() override {
        // The link goes first, while A's driver still exists, so nothing can ask it for the id of
        // an agent already gone.
        Util::SetCoreLink({});
        DestroyImages();
        b.reset();
        a.reset();
        ui.reset();
    }

    std::unique_ptr<CClientUi> ui;
    std::unique_ptr<CClientDriver> a, b;
};

TEST_F(PortraitTest, APortraitBUploadsReachesAsConnectedPageEqualInPixels) {
    _ZqSessionEventHandlers table{};
    table.OnContactsInfoChanged = OnContactsInfo;
    table.OnContactPortraitChanged = OnContactPortrait;
    ASSERT_EQ(ZqRegisterEventHandlers(a->agentId, table), ZQ_OK);

    const CContactPtr bob = a->Contacts().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(bob);
    std::vector<QImage> shown;
    CPortraitInfo before;
    {
        // The inner block sets the holder's lifetime: its end drops the connection, which the last
        // check relies on.
        CPortraitController::Holder holder;
        CPortraitController::Instance().ConnectContactPortrait(
            bob->m_contactId, &before,
            [&](int id, const CPortraitInfo* info) {
                // A failed ASSERT leaves only this lambda. No image is then added, so the wait for
                // shown below fails as well.
                ASSERT_EQ(id, bob->m_contactId);
                ASSERT_TRUE(info && info->Usable());
                QImage image;
                ASSERT_TRUE(qwin32::BitmapImage(static_cast<HBITMAP>(*info->image), &image));
                // QImage's comparison also fails on differing formats, so both sides are brought
                // to RGB32 first.
                shown.push_back(image.convertToFormat(QImage::Format_RGB32));
            },
            holder);
        EXPECT_EQ(before.value, 1u) << "no portrait yet: the default picture";

        const QByteArray jpeg = test::images::Jpeg(96, 96);
        _ZqAsyncArgs args{b->agentId, 0, 0};
        ASSERT_EQ(ZqUpdatePortrait(args, static_cast<int32_t>(jpeg.size()),
                                   reinterpret_cast<const uint8_t*>(jpeg.constData()), OnUploaded),
                  0);
        // The call's 0 is not the outcome; that comes to OnUploaded while B is pumped. A is pumped
        // separately afterwards to hear of the change.
        ASSERT_TRUE(b->Pump([] { return g_uploads > 0; }));
        EXPECT_EQ(g_uploadResult, 0);
        ASSERT_TRUE(a->Pump([&] { return !shown.empty(); }));

        QImage uploaded;
        // The expected pixels are decoded from the uploaded bytes, since JPEG is lossy and the
        // source quadrants could differ slightly.
        ASSERT_TRUE(uploaded.loadFromData(jpeg, "JPEG"));
        uploaded = uploaded.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.back().size(), uploaded.size());
        EXPECT_TRUE(shown.back() == uploaded) << "A shows B's pixels";
    }
    // The page's holder went: a later change reaches no slot.
    const size_t heard = shown.size();
    _ZqPortraitChangedArgs again{bob->m_contactId, 7, 0, nullptr};
    const QByteArray jpeg = test::images::Jpeg(96, 96);
    again.size = static_cast<int32_t>(jpeg.size());
    // Borrows the buffer of jpeg, which must outlive the call below.
    again.image = reinterpret_cast<const uint8_t*>(jpeg.constData());
    CPortraitController::Instance().OnContactPortraitChanged(&again);
    EXPECT_EQ(shown.size(), heard);
}

}  // namespace
}  // namespace quillo::e2e
