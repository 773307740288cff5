// The file-transfer card with the box font: sending a text file (its icon, no preview) and a PNG (its thumbnail and
// a PNG preview), receiving with and without a preview, the progress bar and its texts, the end states, previews of
// every picture type, and peers' previews that are too big or no picture giving the icon.
#include <QImage>
#include <qwin32ui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "RichEdit/FileShareImage.h"
#include "UiUtil.h"
#include "tests/support/ImageFixtures.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;

// Builds file-transfer cards for the sending and the receiving side and checks them by pixels, by
// reference pictures and by the preview bytes. The fixture writes source files into a temporary
// folder, makes received cards from a name, a size and preview bytes, and flattens a card over
// white for comparison. When sending, Create also fills the preview of the description it is
// given, and the receiving test feeds exactly those bytes to a second card. Later tests drive one
// card through progress and end states, and a separate group checks the text helpers without a
// window.
class PaxFileCard : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("file-card-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        PaxUi::TearDown();
    }
    std::wstring Write(const std::string& name, const QByteArray& bytes) {
        const fs::path path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path.wstring();
    }
    // The card as the output shows it: over white.
    static QImage Shown(CFileShareImage& card) {
        HBITMAP bitmap = nullptr;
        auto* image = static_cast<Gdiplus::Bitmap*>(card.GetImage());
        EXPECT_TRUE(image);
        // A function that returns a value cannot use ASSERT, so a missing image is recorded above
        // and a null picture is returned here instead of calling through a null pointer.
        if (!image) return {};
        EXPECT_EQ(image->GetHBITMAP(Gdiplus::Color(Gdiplus::Color::White), &bitmap), Gdiplus::Ok);
        QImage picture;
        EXPECT_TRUE(qwin32::BitmapImage(bitmap, &picture));
        // GetHBITMAP gives the caller a bitmap to own, so it must be deleted here, after its
        // pixels were copied out.
        DeleteObject(bitmap);
        // RGB32 pixels read back with full alpha, so they compare equal to qRgb values.
        return picture.convertToFormat(QImage::Format_RGB32);
    }
    // Stands for the receiving side: sending is left unset, and the name need not exist on disk.
    // The default size matters where two cards are compared, because equal names and sizes leave
    // the preview as the only difference.
    static std::unique_ptr<CFileShareImage> Received(const std::wstring& name, std::vector<unsigned char> preview,
                                                     unsigned long long size = 2048) {
        auto card = std::make_unique<CFileShareImage>();
        TFileDescription description;
        description.path = name;
        description.size = size;
        description.preview = std::move(preview);
        EXPECT_TRUE(card->Create(description));
        return card;
    }
    static std::vector<unsigned char> Bytes(const QByteArray& b) { return {b.begin(), b.end()}; }

    fs::path folder;
};

TEST_F(PaxFileCard, SendingATextFileShowsItsIconAndSendsNoPreview) {
    TFileDescription description;
    description.sending = true;
    description.path = Write("a.txt", "hello\n");
    description.size = 6;
    CFileShareImage card;
    ASSERT_TRUE(card.Create(description));
    // Create writes into the description, so the preview is read after the call, not before.
    EXPECT_TRUE(description.preview.empty());
    EXPECT_FALSE(card.ShowsThumbnail());
    EXPECT_EQ(card.GetFileName(), L"a.txt");
    EXPECT_FALSE(card.IsAnimated());
    EXPECT_EQ(card.GetImage()->GetWidth(), 260u);
    EXPECT_EQ(card.GetImage()->GetHeight(), 90u);
    ExpectMatchesReference(Shown(card), "file_card_send_txt");
}

TEST_F(PaxFileCard, SendingAPngShowsItsThumbnailAndSendsAPngPreview) {
    TFileDescription description;
    description.sending = true;
    description.path = Write("p.png", images::Encoded(images::QuadrantPicture(100, 80), "png"));
    description.size = 5000;
    CFileShareImage card;
    ASSERT_TRUE(card.Create(description));
    EXPECT_TRUE(card.ShowsThumbnail());
    ASSERT_GT(description.preview.size(), 8u);
    // A PNG file starts with one byte that is no letter, followed by the letters P, N and G, hence
    // the range from 1 to 4. The size check above keeps these iterators in range.
    EXPECT_EQ(std::string(description.preview.begin() + 1, description.preview.begin() + 4), "PNG");
    const QImage preview = QImage::fromData(description.preview.data(), static_cast<int>(description.preview.size()));
    // The 100 x 80 source becomes a square, so a preview does not keep the proportions of its
    // picture.
    EXPECT_EQ(preview.size(), QSize(40, 40));
    const QImage shown = Shown(card);
    // The thumbnail's quadrants at (110, 6).
    EXPECT_EQ(shown.pixel(115, 11), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(145, 41), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(145, 11), qRgb(0, 255, 0));
    ExpectMatchesReference(shown, "file_card_send_png");
}

TEST_F(PaxFileCard, EveryPictureTypeGivesAFortyPixelPreviewOfItsKind) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* signature;  // the preview's first bytes
    };
    // PNG and GIF keep their kind and the rest become JPEG. The sizes lie on both sides of 40, so
    // 30 x 30 must be enlarged and 64 x 48 made square; the upper-case GIF shows that the case of
    // the extension does not matter.
    const Case cases[] = {
        {"p.png", images::Encoded(images::QuadrantPicture(60, 60), "png"), "\x89PNG"},
        {"g.GIF", images::TwoFrameGif(), "GIF8"},
        {"j.jpeg", images::Jpeg(64, 48), "\xFF\xD8"},
        {"j.jpg", images::Jpeg(30, 30), "\xFF\xD8"},
        {"b.bmp", images::Bmp24(50, 50), "\xFF\xD8"},  // over white, as JPEG
        {"i.ico", images::Ico(), "\xFF\xD8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.name, c.bytes);
        const std::vector<unsigned char> preview = MakeFilePreview(path);
        const std::string signature(c.signature);
        ASSERT_GE(preview.size(), signature.size());
        EXPECT_EQ(std::string(preview.begin(), preview.begin() + signature.size()), signature);
        const QImage decoded = QImage::fromData(preview.data(), static_cast<int>(preview.size()));
        EXPECT_EQ(decoded.size(), QSize(40, 40));
        // The card shows a thumbnail of each.
        TFileDescription description;
        description.sending = true;
        description.path = path;
        CFileShareImage card;
        ASSERT_TRUE(card.Create(description));
        EXPECT_TRUE(card.ShowsThumbnail());
        // The card must send the same bytes that MakeFilePreview gives for the path, so both have
        // to go through the same scaling and encoding.
        EXPECT_EQ(description.preview, preview);
    }
    // The extension alone is not enough: a picture that cannot be decoded gives an empty preview.
    EXPECT_TRUE(MakeFilePreview(Write("broken.png", images::TruncatedPng())).empty());
    EXPECT_TRUE(MakeFilePreview(Write("n.png", "not a picture")).empty());
}

TEST_F(PaxFileCard, AReceivedPreviewIsShownAtThirtyTwoPixelsAndWithoutOneTheNamesIcon) {
    // The sender's card serves only to produce real preview bytes for the receiver below.
    TFileDescription sent;
    sent.sending = true;
    sent.path = Write("p.png", images::Encoded(images::QuadrantPicture(100, 80), "png"));
    CFileShareImage sender;
    ASSERT_TRUE(sender.Create(sent));

    auto withPreview = Received(L"p.png", sent.preview, 5000);
    EXPECT_TRUE(withPreview->ShowsThumbnail());
    const QImage shown = Shown(*withPreview);
    // The two probes lie 28 pixels apart, which still fits inside a thumbnail of 32.
    EXPECT_EQ(shown.pixel(112, 8), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(140, 36), qRgb(255, 255, 255));
    ExpectMatchesReference(shown, "file_card_receive_preview");

    auto without = Received(L"C:\\docs\\report.txt", {}, 123456);
    EXPECT_FALSE(without->ShowsThumbnail());
    EXPECT_EQ(without->GetFileName(), L"report.txt") << "the name after the last separator";
    ExpectMatchesReference(Shown(*without), "file_card_receive_icon");
    // Forward slashes separate too, and the folders in a peer's name are dropped from the name
    // shown.
    EXPECT_EQ(Received(L"../../x/evil.txt", {})->GetFileName(), L"evil.txt");
}

TEST_F(PaxFileCard, HostilePreviewsGiveTheIconOfTheName) {
    // Each refused preview must give this very card, pixel for pixel, so the cases below use the
    // same name and the same default size.
    const QImage iconCard = Shown(*Received(L"x.png", {}));
    // A fixed seed gives the same noise and garbage in each run.
    std::mt19937 random(7);
    // Noise of 200 x 200 stays below the limit of 256 a side but hardly compresses: about 120000
    // bytes of colour, well over 64 KiB. So only the byte limit can refuse it.
    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) noise.setPixel(x, y, random());
    std::vector<unsigned char> garbage(1 << 20);
    for (auto& b : garbage) b = static_cast<unsigned char>(random());
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The first case breaks the limit by its width alone. The second declares 65535 x 65535, which
    // at four bytes a pixel would take about 17 GB to decode, so the dimensions must be checked
    // before the pixels are.
    const std::vector<Case> cases = {
        {"over 256 x 256", Bytes(images::Encoded(QImage(300, 20, QImage::Format_RGB32), "png"))},
        {"huge dimensions", Bytes(images::Gif(65535, 65535, {{std::vector<uint8_t>(4, 0), 0}}))},
        {"over 64 KiB", Bytes(images::Encoded(noise, "png"))},
        {"1 MiB of garbage", garbage},
        {"a few bytes of garbage", {1, 2, 3}},
        {"truncated", Bytes(images::TruncatedPng())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto card = Received(L"x.png", c.bytes);
        EXPECT_FALSE(card->ShowsThumbnail());
        EXPECT_EQ(Shown(*card), iconCard);
    }
    // Index 2 is the noise picture, so this line depends on the order of the cases. It proves that
    // the case really exceeds the byte limit.
    ASSERT_GT(cases[2].bytes.size(), CFileShareImage::kMaxPreviewBytes);
    // Within the bounds a preview is shown.
    EXPECT_TRUE(Received(L"x.png", Bytes(images::Encoded(images::QuadrantPicture(256, 256), "png")))->ShowsThumbnail());
}

TEST_F(PaxFileCard, TheBarFillsByDoneOfTotalWithinItsFrame) {
    auto card = Received(L"f.zip", {}, 1024);
    int changes = 0;
    card->SetChangedCallback([&] { ++changes; });
    const QRgb green = qRgb(0, 255, 0), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Counts the green pixels of one row through the bar. A count says nothing of their place, so
    // the first and last green pixel are probed separately.
    auto greenRun = [&](const QImage& image) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) run += image.pixel(x, 72) == green;
        return run;
    };
    card->UpdateProgress(1000, 512, 1024);
    QImage shown = Shown(*card);
    // The frame stands at x = 5 and x = 255, leaving 249 pixels inside. 249 * 512 / 1024 is 124.5,
    // cut to 124, which fills x = 6 to 129.
    EXPECT_EQ(greenRun(shown), 124);
    EXPECT_EQ(shown.pixel(6, 72), green);
    EXPECT_EQ(shown.pixel(129, 72), green);
    EXPECT_EQ(shown.pixel(130, 72), white);
    EXPECT_EQ(shown.pixel(5, 72), black);
    ExpectMatchesReference(shown, "file_card_progress");

    card->UpdateProgress(0, 5000, 1024);  // done past total: full, inside the frame
    shown = Shown(*card);
    EXPECT_EQ(greenRun(shown), 249);
    EXPECT_EQ(shown.pixel(255, 72), black);
    card->UpdateProgress(0, 0, 0);  // no total: an empty bar, no division
    EXPECT_EQ(greenRun(Shown(*card)), 0);
    // One short of the total gives just under 249, cut to 248. The product of the width and such a
    // count does not fit 64 bits, so a plain multiplication would wrap.
    card->UpdateProgress(~0ull, ~0ull - 1, ~0ull);  // 64-bit counts
    EXPECT_EQ(greenRun(Shown(*card)), 248);
    // Four updates, four calls: the callback also runs for the clamped and the empty bar.
    EXPECT_EQ(changes, 4);
}

TEST(FileCardTexts, RemainingSizeAndSpeedAsTheCardWritesThem) {
    struct Case {
        unsigned long long speed, remaining;
        const wchar_t* text;
    };
    // The unit is chosen before rounding: 1048575 is below 1 MiB, so it is divided by 1024 and
    // 1023.999 prints as 1024.00KB. Speeds are cut, not rounded: 2048000 / 1048576 is 1.95 and
    // prints 1M. Remaining sizes start at KB and stop at GB, so 3 << 40 prints 3072.00GB, while
    // speeds start at B and stop at M.
    const Case cases[] = {
        {2048000, 3145728, L"还剩余3.00MB没有完成，速度为：1M/S"},
        {2048, 512, L"还剩余0.50KB没有完成，速度为：2K/S"},
        {1000, 0, L"还剩余0.00KB没有完成，速度为：1000B/S"},
        {1023, 1048575, L"还剩余1024.00KB没有完成，速度为：1023B/S"},
        {1048576, 1073741824, L"还剩余1.00GB没有完成，速度为：1M/S"},
        {5ull << 30, 3ull << 40, L"还剩余3072.00GB没有完成，速度为：5120M/S"},  // past 2 GiB/s
        {~0ull, 0, L"还剩余0.00KB没有完成，速度为：17592186044415M/S"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProgressText(c.speed, c.remaining), c.text);
    EXPECT_EQ(FormatRemainingSize(3145728), L"3.00MB");
    // Both separators count and the last of either kind wins; a path ending in one has an empty
    // name.
    EXPECT_EQ(FileNameOfPath(L"a/b\\c.txt"), L"c.txt");
    EXPECT_EQ(FileNameOfPath(L"c.txt"), L"c.txt");
    EXPECT_EQ(FileNameOfPath(L"dir/"), L"");
}

TEST_F(PaxFileCard, EndStatesReplaceTheBarWithTheirLine) {
    auto card = Received(L"report.doc", {}, 10240);
    card->UpdateProgress(100, 10, 10240);
    const QImage running = Shown(*card);
    // Only 3 and 4 are end states for the card; any other of these values must leave the running
    // picture as it is.
    for (int state : {0, 1, 2, 5, 6}) {
        card->SetState(state);
        EXPECT_EQ(Shown(*card), running) << "state " << state << " changes nothing";
    }
    card->SetState(3);
    ExpectMatchesReference(Shown(*card), "file_card_cancelled");
    // A new card, because the first one has already ended as cancelled.
    auto done = Received(L"report.doc", {}, 10240);
    done->SetState(4);
    ExpectMatchesReference(Shown(*done), "file_card_done");
}

}  // namespace
}  // namespace quillo::test
