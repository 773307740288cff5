// Emoticon text drawing (see EmotionDraw.h).
#include "EmotionDraw.h"

#include <gdiplus.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "RichEdit/Emotion.h"

namespace {

// Both formats carry DT_CALCRECT and therefore only measure; draw_plain strips the flag for the
// real drawing.
constexpr UINT kPlainFormat = DT_CALCRECT | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
constexpr UINT kCutFormat = DT_CALCRECT | DT_SINGLELINE | DT_VCENTER;
// One cell is the width of an emoticon in DrawEmotionText and CutEmotionTextToWidth, and also the
// room the latter reserves for the ellipsis.
constexpr int kEmoticonCell = 15;
const wchar_t kEllipsis[] = L"…";

// The decoded pictures by image name; a name whose file fails stays recorded as null.
std::map<std::wstring, std::unique_ptr<Gdiplus::Image>>& ImageCache() {
    // Allocated and never freed, so no Image destructor runs at exit, when GDI+ may already be
    // shut down.
    static auto* cache = new std::map<std::wstring, std::unique_ptr<Gdiplus::Image>>();
    return *cache;
}

bool FindEmoticon(const std::wstring& shortcut, TEmotionEntry& entry) {
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr || shortcut.empty()) return false;
    // The found entry must carry exactly the shortcut asked for; a lookup that settles on another
    // one counts as not found.
    return table->LookupText(shortcut, entry) && entry.strShortcut == shortcut;
}

int MeasureWidth(HDC dc, const std::wstring& text, UINT format) {
    if (text.empty()) return 0;
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    return r.right - r.left;
}

// The longest beginning of text whose width with suffix appended is below limit (0 characters when none is).
size_t LongestFittingPrefix(HDC dc, const std::wstring& text, const std::wstring& suffix, int limit, int* width) {
    // Binary search in which a length of low is known to fit (or is 0) and lengths above high are
    // known not to. It relies on the width growing with the length. With ten characters of 8
    // pixels, no suffix and limit 50, it tries 5, 8, 6 and 7 and returns 6, as 48 is below 50 and
    // 56 is not.
    size_t low = 0, high = text.size();
    *width = 0;
    while (low < high) {
        // Rounded up so that low = mid always advances; with low 4 and high 5, rounding down would
        // try 4 forever.
        const size_t mid = (low + high + 1) / 2;
        const int w = MeasureWidth(dc, text.substr(0, mid) + suffix, kCutFormat);
        if (w < limit) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // The reported width is that of the prefix alone, without the suffix.
    if (low > 0) *width = MeasureWidth(dc, text.substr(0, low), kCutFormat);
    return low;
}

}  // namespace

std::wstring GetEmoticonImagePath(const std::wstring& imageName) {
    return Util::ResolveInstallPath(L"face/CartoonFace/" + imageName + L".png");
}

// Loads each name at most once, failures included, so a file added later is not noticed during the
// run. The cache owns the picture and drops no entry, so callers may keep the pointer but must not
// delete it.
Gdiplus::Image* GetEmoticonImage(const std::wstring& imageName) {
    auto& cache = ImageCache();
    const auto found = cache.find(imageName);
    if (found != cache.end()) return found->second.get();
    std::unique_ptr<Gdiplus::Image> image(new Gdiplus::Image(GetEmoticonImagePath(imageName).c_str()));
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) image.reset();
    return cache.emplace(imageName, std::move(image)).first->second.get();
}

void DrawImageAt(HDC dc, Gdiplus::Image* image, int x, int y, int width, int height) {
    // Accepting null lets DrawEmoticon pass on the result of GetEmoticonImage unchecked.
    if (image == nullptr || width <= 0 || height <= 0) return;
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(image, x, y, width, height);
}

emotion_drawer::emotion_drawer() : m_textColor(RGB(79, 117, 188)) {}
emotion_drawer::~emotion_drawer() = default;

bool emotion_drawer::set_text_color(COLORREF color) {
    m_textColor = color;
    return true;
}

void emotion_drawer::set_emotion_size(int width, int height) {
    m_emotionWidth = width;
    m_emotionHeight = height;
}

void emotion_drawer::set_fixed_width(bool on, int width) {
    m_fixedWidthMode = on;
    m_fixedWidth = width;
}

// Draws the runs from left to right, each starting at the right edge the previous draw returned,
// and hands the final edge back in rect.right.
bool emotion_drawer::draw_text(const std::wstring& text, HDC dc, RECT& rect) {
    std::vector<TTextRun> runs;
    SplitEmoticonRuns(text, runs);
    // A fixed width of 0 leaves the caller's right edge in force even when the mode is on.
    if (m_fixedWidthMode && m_fixedWidth != 0) rect.right = rect.left + m_fixedWidth;
    RECT work = rect;
    work.right -= m_ellipsisReserve;
    for (const TTextRun& run : runs) {
        if (work.right - work.left <= 0) {
            work.right += m_ellipsisReserve;
            draw_plain(L"...", dc, work);
            break;
        }
        int right = work.left;
        if (run.nType == kRunText || run.nType == kRunLink) {
            right = draw_plain(run.strText, dc, work);
        } else if (run.nType == kRunEmotion) {
            right = draw_emotion(run.strText, dc, work);
        } else {
            // Other run types draw nothing and take no room, so the position stays as it was.
            continue;
        }
        work.left = right;
        work.right = rect.right;
    }
    rect.right = work.left;
    return true;
}

int emotion_drawer::draw_plain(const std::wstring& text, HDC dc, const RECT& rect) {
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, m_textColor);
    RECT measured = rect;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, kPlainFormat);
    // The measured width, within the rectangle, on the rectangle's own line so that centring still applies.
    measured.right = std::min(measured.right, rect.right);
    measured.top = rect.top;
    measured.bottom = rect.bottom;
    // Without DT_CALCRECT the same flags draw, and DT_END_ELLIPSIS shortens text that is wider
    // than the clamped rectangle. In a rectangle from 10 to 60, a text 80 wide ends at 60 at most,
    // which leaves draw_text no room for a further run.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, kPlainFormat & ~DT_CALCRECT);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    return measured.right;
}

int emotion_drawer::draw_emotion(const std::wstring& shortcut, HDC dc, const RECT& rect) {
    TEmotionEntry entry;
    // An unknown shortcut is shown as the text it was typed as.
    if (!FindEmoticon(shortcut, entry)) return draw_plain(shortcut, dc, rect);
    ZQLOG_TRACE(L"cartoonface path:%s", GetEmoticonImagePath(entry.strImageName));
    Gdiplus::Image* image = GetEmoticonImage(entry.strImageName);
    // A known emoticon without a usable picture takes no width, so the next run starts in its
    // place.
    if (image == nullptr) return rect.left;
    RECT line{0, 0, 0, 0};
    DrawTextW(dc, L"", 0, &line, kPlainFormat);
    const int lineHeight = std::max(16, static_cast<int>(line.bottom - line.top));
    const int ownWidth = static_cast<int>(image->GetWidth());
    const int ownHeight = static_cast<int>(image->GetHeight());
    // The set size counts only when both sides are at least 1; otherwise the picture's own size is
    // used for both.
    const bool own = m_emotionWidth < 1 || m_emotionHeight < 1;
    const int width = own ? ownWidth : m_emotionWidth;
    const int height = own ? ownHeight : m_emotionHeight;
    // Centres on the line height measured from rect.top, not on the rectangle: a 15 pixel picture
    // in a 16 pixel line starts 1 pixel down.
    DrawImageAt(dc, image, rect.left, rect.top + (lineHeight - height + 1) / 2, width, height);
    return rect.left + ownWidth;
}

// Lays the runs side by side and returns the right edge. With DT_CALCRECT nothing is drawn and
// rect->right is set to that edge; otherwise the rectangle stays unchanged. From left 5, a text of
// 40, an emoticon and a text of 20 start at 5, 45 and 60, and the result is 80.
int DrawEmotionText(HDC dc, const std::wstring& text, int /*length*/, RECT* rect, UINT format) {
    if (rect == nullptr) return 0;
    std::vector<TTextRun> runs;
    SplitEmoticonRuns(text, runs);
    const bool measureOnly = (format & DT_CALCRECT) != 0;
    int x = 0;
    for (const TTextRun& run : runs) {
        if (run.nType == kRunText || run.nType == kRunLink) {
            RECT measured{rect->left + x, rect->top, rect->right, rect->bottom};
            DrawTextW(dc, run.strText.c_str(), static_cast<int>(run.strText.size()), &measured,
                      format | DT_CALCRECT);
            const int width = measured.right - measured.left;
            if (!measureOnly) {
                RECT target{rect->left + x, rect->top, rect->left + x + width, rect->bottom};
                DrawTextW(dc, run.strText.c_str(), static_cast<int>(run.strText.size()), &target, format);
            }
            x += width;
        } else if (run.nType == kRunEmotion) {
            if (!measureOnly) {
                DrawEmoticon(dc, run.strText,
                             RECT{rect->left + x, rect->top, rect->left + x + kEmoticonCell, rect->bottom});
            }
            // The cell is counted whether or not a picture is found, which keeps the measured and
            // the drawn width equal.
            x += kEmoticonCell;
        }
    }
    if (measureOnly) rect->right = rect->left + x;
    return rect->left + x;
}

void DrawEmoticon(HDC dc, const std::wstring& shortcut, const RECT& rect) {
    TEmotionEntry entry;
    // Unlike draw_emotion, an unknown shortcut leaves its place blank.
    if (!FindEmoticon(shortcut, entry)) return;
    // Half of the 15 pixel height, rounded down, is 7: between top 0 and bottom 20 the picture
    // covers 3 to 18.
    DrawImageAt(dc, GetEmoticonImage(entry.strImageName), rect.left, (rect.top + rect.bottom) / 2 - 7,
                rect.right - rect.left, kEmoticonCell);
}

// On entry width is the room available, on return the width counted for the result. Emoticon
// shortcuts stay in the result as text, so it can be split into runs again for drawing.
std::wstring CutEmotionTextToWidth(HDC dc, int& width, const std::wstring& text, bool withEmotions) {
    const int available = width;
    if (!withEmotions) {
        const int whole = MeasureWidth(dc, text, kCutFormat);
        // The comparison is strict, so a text exactly as wide as the room is cut.
        if (whole < available) {
            width = whole;
            return text;
        }
        int prefixWidth = 0;
        const size_t keep = LongestFittingPrefix(dc, text, kEllipsis, available, &prefixWidth);
        std::wstring result = text.substr(0, keep) + kEllipsis;
        // Measured again because prefixWidth leaves out the ellipsis. When no character fits, the
        // result is the ellipsis alone.
        width = MeasureWidth(dc, result, kCutFormat);
        return result;
    }
    std::vector<TTextRun> runs;
    SplitEmoticonRuns(text, runs);
    std::wstring result;
    int used = 0;
    for (const TTextRun& run : runs) {
        const bool isText = run.nType == kRunText || run.nType == kRunLink;
        const int runWidth = isText ? MeasureWidth(dc, run.strText, kCutFormat)
                                    : run.nType == kRunEmotion ? kEmoticonCell : 0;
        // Each run, the last included, must leave one cell free for an ellipsis. With 100
        // available, a text of 60 and an emoticon pass (75 used); a following text of 30 would
        // need 120, so it is cut to a prefix narrower than 10.
        if (used + runWidth + kEmoticonCell <= available) {
            if (isText || run.nType == kRunEmotion) result += run.strText;
            used += runWidth;
            continue;
        }
        if (isText) {
            int p = 0;
            // The limit is negative when less than one cell was available from the start; the
            // search then keeps 0 characters.
            const size_t keep = LongestFittingPrefix(dc, run.strText, L"", available - used - kEmoticonCell, &p);
            result += run.strText.substr(0, keep);
            used += p;
        }
        // An emoticon that does not fit is never split; the ellipsis replaces it whole, and the
        // remaining runs are dropped.
        result += kEllipsis;
        used += kEmoticonCell;
        break;
    }
    width = used;
    return result;
}
