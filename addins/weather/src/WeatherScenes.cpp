/*
 * Paints the card, the settings panel and the order window with GDI+ and turns mouse input into
 * commands for the site. Each scene receives its site in Start and drops it in Stop, and a site
 * call can lead to that Stop, so several paths test the site again after one. The card's forecast
 * arrives from a ForecastWorker through the site's Post, and a cache shared by the whole process
 * carries it over to the next card. The panel keeps its edits to itself until they are confirmed.
 * UseScenes connects the scenes with the controller.
 */
#include "WeatherScenes.h"

#include <AddinModule.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "CMyWeather.h"
#include "FlashEvent.h"
#include "Forecast.h"

namespace weather {

namespace {

using Gdiplus::Color;
using Gdiplus::RectF;
using qflash::Value;

// One hour, 3,600,000 ms. The timer's fetch doesn't consult the cache, so the ten minutes below
// have no effect on it.
constexpr UINT kRefreshMs = 60 * 60 * 1000;
constexpr ULONGLONG kCacheMs = 10 * 60 * 1000;
constexpr wchar_t kFace[] = L"Microsoft YaHei";
const char kLoading[] = "正在获取天气…";
const char kFailure[] = "暂时无法获取天气，点击重试";

// The left and top edges count as inside, the right and bottom ones don't, so adjoining menu rows
// never both claim a point.
bool Inside(const RectF& rect, POINT point) {
    return point.x >= rect.X && point.x < rect.X + rect.Width && point.y >= rect.Y && point.y < rect.Y + rect.Height;
}

// Draws UTF-8 text centred vertically in the rectangle; align sets the horizontal side. GDI+ takes
// UTF-16, so the length passed is that of the converted string.
void Text(Gdiplus::Graphics& g, const std::string& text, const RectF& rect, float pixels, Color color,
          Gdiplus::StringAlignment align = Gdiplus::StringAlignmentNear, bool bold = false) {
    const std::wstring wide = addins::WideOfUtf8(text);
    Gdiplus::Font font(kFace, pixels, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(align);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush brush(color);
    g.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, rect, &format, &brush);
}

void RoundRect(Gdiplus::Graphics& g, const RectF& r, float radius, Color color) {
    Gdiplus::GraphicsPath path;
    // Each corner is a quarter of a circle with this diameter, so the rectangle must be at least
    // that wide and high. GDI+ joins consecutive arcs with straight edges, and CloseFigure adds
    // the last one on the left.
    const float d = radius * 2;
    path.AddArc(r.X, r.Y, d, d, 180, 90);
    path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
    path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
    path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
    path.CloseFigure();
    Gdiplus::SolidBrush brush(color);
    g.FillPath(&brush, &path);
}

// A button: a rounded rectangle with its label; lighter when the pointer is over it.
void Button(Gdiplus::Graphics& g, const RectF& r, const std::string& label, bool hot) {
    RoundRect(g, r, 4, hot ? Color(230, 90, 150, 220) : Color(200, 50, 100, 170));
    Text(g, label, r, 13, Color(255, 255, 255, 255), Gdiplus::StringAlignmentCenter);
}

// The pictograms the movie's table names; anything else is drawn as the neutral one.
void Pictogram(Gdiplus::Graphics& g, const std::string& kind, float x, float y, float size) {
    const Color sun(255, 255, 200, 40), cloud(255, 235, 240, 245), dark(255, 160, 170, 185), rain(255, 90, 170, 255),
        snow(255, 255, 255, 255), bolt(255, 255, 220, 60), neutral(255, 150, 150, 150);
    // One brush is shared by the helpers below and starts out in the sun's colour. cloudAt and
    // drops change it, so a colour needed after them has to be set again.
    Gdiplus::SolidBrush brush(sun);
    // Two ellipses over a flat base, in fractions of the icon's size so that it scales. The base
    // ends at 0.70 of the height, or at 0.60 when dy raises it by a tenth to make room for drops.
    auto cloudAt = [&](Color c, float dy) {
        brush.SetColor(c);
        g.FillEllipse(&brush, x + size * 0.10f, y + size * 0.35f + dy, size * 0.45f, size * 0.35f);
        g.FillEllipse(&brush, x + size * 0.35f, y + size * 0.22f + dy, size * 0.45f, size * 0.45f);
        g.FillRectangle(&brush, x + size * 0.25f, y + size * 0.50f + dy, size * 0.55f, size * 0.20f);
    };
    auto drops = [&](Color c, bool round) {
        Gdiplus::Pen pen(c, size * 0.06f);
        brush.SetColor(c);
        // Three drops at 0.28, 0.46 and 0.64 of the width: round ones are flakes, the others short
        // slanted strokes.
        for (int i = 0; i < 3; ++i) {
            const float dx = x + size * (0.28f + 0.18f * i);
            if (round)
                g.FillEllipse(&brush, dx, y + size * 0.78f, size * 0.10f, size * 0.10f);
            else
                g.DrawLine(&pen, dx + size * 0.05f, y + size * 0.76f, dx, y + size * 0.94f);
        }
    };
    if (kind == "sun") {
        g.FillEllipse(&brush, x + size * 0.2f, y + size * 0.2f, size * 0.6f, size * 0.6f);
    } else if (kind == "cloudy") {
        // The sun goes first so that the cloud covers part of it.
        g.FillEllipse(&brush, x + size * 0.45f, y + size * 0.10f, size * 0.45f, size * 0.45f);
        cloudAt(cloud, 0);
    } else if (kind == "overcast") {
        cloudAt(dark, 0);
    } else if (kind == "rain") {
        cloudAt(dark, -size * 0.1f);
        drops(rain, false);
    } else if (kind == "snow") {
        cloudAt(dark, -size * 0.1f);
        drops(snow, true);
    } else if (kind == "thunder") {
        cloudAt(dark, -size * 0.1f);
        // The bolt starts at 0.55 of the height, above the raised cloud's lower edge at 0.60, so
        // it must be drawn after the cloud to overlap it.
        brush.SetColor(bolt);
        const Gdiplus::PointF points[] = {{x + size * 0.50f, y + size * 0.55f}, {x + size * 0.38f, y + size * 0.80f},
                                          {x + size * 0.50f, y + size * 0.78f}, {x + size * 0.44f, y + size * 0.98f},
                                          {x + size * 0.64f, y + size * 0.70f}, {x + size * 0.52f, y + size * 0.72f}};
        g.FillPolygon(&brush, points, 6);
    } else if (kind == "fog") {
        Gdiplus::Pen pen(cloud, size * 0.08f);
        for (int i = 0; i < 3; ++i)
            g.DrawLine(&pen, x + size * 0.15f, y + size * (0.35f + 0.18f * i), x + size * 0.85f,
                       y + size * (0.35f + 0.18f * i));
    } else {
        Gdiplus::Pen pen(neutral, size * 0.06f);
        g.DrawEllipse(&pen, x + size * 0.2f, y + size * 0.2f, size * 0.6f, size * 0.6f);
    }
}

// The forecast kept for a new card of the same region (a size switch) within ten minutes.
struct CachedForecast {
    // Held while the fields below are compared, copied or replaced.
    std::mutex mutex;
    // Needed because an empty region is a valid key, the service's default; without the flag an
    // unfilled cache would match it.
    bool held = false;
    std::string region;
    // GetTickCount64 at the time of storing, so changes to the wall clock don't affect the age.
    ULONGLONG at = 0;
    Forecast forecast;
};
CachedForecast& Cache() {
    // A static local outlives each card, which is what lets the next card find the forecast.
    static CachedForecast cache;
    return cache;
}

// The movie's tables: regions by province and city number, pictogram kinds by code.
struct CardData {
    std::string service;
    std::map<std::pair<int, int>, std::string> regions;
    std::map<std::string, std::string> pictograms;
};

// Reads the movie's data leniently: sections that are missing leave their table empty, and entries
// without the needed attributes are skipped. A repeated key takes the last value. atoi gives 0 for
// an id that isn't a number.
CardData ReadCardData(const qflash::XmlElement& root) {
    CardData data;
    if (const qflash::XmlElement* service = root.Child("service"))
        if (const std::string* url = service->Attribute("url")) data.service = *url;
    if (const qflash::XmlElement* regions = root.Child("regions")) {
        for (const auto& province : regions->children) {
            const std::string* pid = province.Attribute("id");
            if (province.name != "province" || !pid) continue;
            for (const auto& city : province.children) {
                const std::string* cid = city.Attribute("id");
                const std::string* region = city.Attribute("region");
                if (city.name == "city" && cid && region)
                    data.regions[{std::atoi(pid->c_str()), std::atoi(cid->c_str())}] = *region;
            }
        }
    }
    if (const qflash::XmlElement* table = root.Child("pictograms"))
        for (const auto& entry : table->children)
            if (const std::string *code = entry.Attribute("code"), *kind = entry.Attribute("kind"); code && kind)
                data.pictograms[*code] = *kind;
    return data;
}

// The card in either size, in one of three states: loading, shown or failed. Shown requires
// forecast_ to hold at least one day, since painting and the message text take the first day
// without asking.
class CardScene : public qflash::Scene {
public:
    explicit CardScene(std::string configPath) : configPath_(std::move(configPath)) {}

    void Start(qflash::SceneSite* site, const qflash::Movie& movie) override {
        site_ = site;
        const std::string* size = movie.data.Attribute("size");
        big_ = size && *size == "big";
        data_ = ReadCardData(movie.data);
        site_->FSCommand("loadCompleted", "");
        if (!site_) return;  // the command may have replaced the movie
        // The timer, like a retry or a new place, passes false and so queries the service; the
        // first load passes true and may be served from the cache.
        site_->SetTimer(kRefreshMs, [this] { Fetch(false); });
        Fetch(true);
    }

    void Stop() override {
        // The worker is joined before the site is dropped, so once Stop returns no worker callback
        // can still be calling Post on the site.
        worker_.Stop();
        site_ = nullptr;
    }

    void Paint(Gdiplus::Graphics& g) override {
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        const RectF card = Card();
        RoundRect(g, card, 12, Color(200, 24, 52, 96));
        // Loading and failure share one centred text in the body; the failure text's area is also
        // what HitControl accepts as the retry control.
        if (state_ != State::Shown) {
            Text(g, state_ == State::Loading ? kLoading : kFailure, Body(), 15, Color(255, 255, 255, 255),
                 Gdiplus::StringAlignmentCenter);
        } else {
            PaintForecast(g, card);
        }
        if (big_) {
            const char* labels[] = {"设置", "订阅", "发送", "关闭"};
            // Index 2 is the send button. When it is hidden the others keep their places, so a gap
            // stays between the second and the last button.
            for (int i = 0; i < 4; ++i)
                if (i != 2 || sendButton_) Button(g, ButtonRect(i), labels[i], hot_ == kButtonsHot + i);
        }
        // Painted last so that it lies over the card and the buttons; HitControl tests the menu
        // first for the same reason.
        if (menu_) PaintMenu(g);
    }

    // Handles moves for highlighting and acts when the left button is released. The return value
    // says whether the scene took the message.
    bool Mouse(UINT message, POINT point, WPARAM) override {
        if (message == WM_MOUSEMOVE) {
            pointer_ = point;
            const int hot = HitControl(point);
            if (hot != hot_) {
                // Over a control the card lets presses reach the scene instead of dragging the window.
                if ((hot_ == kNone) != (hot == kNone)) site_->FSCommand("canMove", hot == kNone ? "1" : "0");
                hot_ = hot;
                site_->Invalidate();
            }
            return true;
        }
        // A press is claimed without doing anything; the action follows on release. Other messages
        // are left to the caller.
        if (message != WM_LBUTTONUP) return message == WM_LBUTTONDOWN;
        const int hit = HitControl(point);
        // The ranges are tested from the top down, since a menu code also passes the lower test:
        // 21 is the menu's second item, 12 the third button, 0 the retry area.
        if (hit >= kMenuHot) {
            // The menu is closed and the repaint asked for before the command goes out, because
            // the command may end this scene.
            menu_ = false;
            site_->Invalidate();
            Command(MenuCommand(hit - kMenuHot));
        } else if (hit >= kButtonsHot) {
            Command(ButtonCommand(hit - kButtonsHot));
        } else if (hit == kRetryHot) {
            // A retry keeps clear of the cache and asks the service again.
            Fetch(false);
        } else if (menu_) {
            menu_ = false;
            site_->Invalidate();
        }
        return true;
    }

    // Calls from the client, matched by name. An unknown name returns false; the known ones return
    // true with an empty result.
    bool Call(const std::string& name, const std::vector<Value>& args, Value* result) override {
        *result = Value();
        // Accepts a number or its text form, and counts a missing argument as 0.
        auto number = [&](size_t i) { return i < args.size() ? static_cast<int>(args[i].type == Value::Type::Number ? args[i].number : std::atof(args[i].text.c_str())) : 0; };
        if (name == "setAppWidhtAndHeight") {
            workArea_ = {number(0), number(1)};
        } else if (name == "resetWindowPosition") {
            window_ = {number(0), number(1)};
        } else if (name == "setSndMsgBtn") {
            sendButton_ = !args.empty() && args[0].text == "1";
            site_->Invalidate();
        } else if (name == "showRightMenu") {
            menu_ = true;
            // Uses the pointer position of the last mouse move, as the call itself brings no
            // coordinates.
            PlaceMenu();
            site_->Invalidate();
        } else if (name == "hiddenRightMenu") {
            if (menu_) site_->Invalidate();
            menu_ = false;
        } else if (name == "placeChanged") {
            // Fetch reads province and city from the settings file again, so the new place must be
            // written before this call.
            Fetch(false);
        } else {
            return false;
        }
        return true;
    }

private:
    enum class State { Loading, Shown, Failed };
    // Codes for the control under the pointer. Buttons and menu items add their index to a base,
    // and the bases are ten apart, so a group must stay below ten entries.
    static constexpr int kNone = -1;
    static constexpr int kRetryHot = 0;
    static constexpr int kButtonsHot = 10;
    static constexpr int kMenuHot = 20;
    static constexpr float kMenuWidth = 110;
    static constexpr float kMenuItem = 24;

    RectF Card() const { return big_ ? RectF(60, 160, 500, 222) : RectF(160, 200, 300, 130); }
    // In the big card the body ends at 330, above the buttons that start at 338. In the small card
    // it is the whole card.
    RectF Body() const { return big_ ? RectF(60, 160, 500, 170) : RectF(160, 200, 300, 130); }
    // Buttons are 100 wide and 120 apart: the first starts at 80 and the fourth at 440, ending at
    // 540, inside the card's right edge at 560.
    RectF ButtonRect(int i) const { return RectF(80.0f + 120.0f * i, 338, 100, 32); }
    static const char* ButtonCommand(int i) {
        // In the same order as the labels in Paint; the two arrays must change together.
        static const char* commands[] = {"openSettingWindow", "openOrderMsgWindow", "sms", "quit"};
        return commands[i];
    }
    // Each item pairs a label with its command. Painting, hit testing and the command lookup index
    // a list built here, so they agree as long as sendButton_ is unchanged. Without the send item,
    // "quit" moves from index 3 to index 2.
    std::vector<std::pair<const char*, const char*>> MenuItems() const {
        std::vector<std::pair<const char*, const char*>> items = {{"设置", "openSettingWindow"},
                                                                  {"短信订阅", "openOrderMsgWindow"}};
        if (sendButton_) items.push_back({"发送到手机", "sms"});
        items.push_back({"关闭", "quit"});
        return items;
    }
    const char* MenuCommand(int i) const {
        const auto items = MenuItems();
        // An index outside the list gives an empty command, which Command ignores.
        return i >= 0 && i < static_cast<int>(items.size()) ? items[static_cast<size_t>(i)].second : "";
    }
    RectF MenuItemRect(int i) const {
        return RectF(menuAt_.X, menuAt_.Y + kMenuItem * static_cast<float>(i), kMenuWidth, kMenuItem);
    }

    // The menu opens at the pointer, moved left or up so that it stays inside the window and the work area.
    void PlaceMenu() {
        const float height = kMenuItem * static_cast<float>(MenuItems().size());
        float x = static_cast<float>(pointer_.x);
        float y = static_cast<float>(pointer_.y);
        // A work area of 0 means none has been reported yet, and the window's own limit is used.
        // Otherwise the smaller limit counts: with a work area 1920 wide and the window at 1500,
        // right is 420.
        const float right = workArea_.x > 0 ? std::min(620.0f, static_cast<float>(workArea_.x - window_.x)) : 620.0f;
        const float bottom = workArea_.y > 0 ? std::min(540.0f, static_cast<float>(workArea_.y - window_.y)) : 540.0f;
        // Flips the menu to the other side of the pointer. At x 550 with right at 620, 550 + 110
        // passes the limit, so the menu starts at 440 and ends at the pointer.
        if (x + kMenuWidth > right) x -= kMenuWidth;
        if (y + height > bottom) y -= height;
        // For a window partly off the left or top of the screen, the first visible point is at
        // minus its position: with the window at -50 the menu starts at 50 or later.
        x = std::max(x, std::max(0.0f, static_cast<float>(-window_.x)));
        y = std::max(y, std::max(0.0f, static_cast<float>(-window_.y)));
        menuAt_ = Gdiplus::PointF(x, y);
    }

    // Finds the control under a point, or kNone. It applies the same conditions as Paint, so a
    // hidden send button can't be hit.
    int HitControl(POINT point) const {
        if (menu_) {
            const int count = static_cast<int>(MenuItems().size());
            for (int i = 0; i < count; ++i)
                if (Inside(MenuItemRect(i), point)) return kMenuHot + i;
        }
        if (big_)
            for (int i = 0; i < 4; ++i)
                if ((i != 2 || sendButton_) && Inside(ButtonRect(i), point)) return kButtonsHot + i;
        if (state_ == State::Failed && Inside(Body(), point)) return kRetryHot;
        return kNone;
    }

    void Command(const char* command) {
        if (!*command) return;
        // Compared as a string, since comparing two char pointers would compare addresses. This
        // command carries the forecast as text and is dropped while none is shown.
        if (std::string(command) == "sms") {
            if (state_ == State::Shown) site_->FSCommand("sms", OneLine());
            return;
        }
        site_->FSCommand(command, "");
    }

    std::string OneLine() const {
        // front() needs a day in the list, which the shown state guarantees.
        const DayForecast& today = forecast_.days.front();
        std::string line = forecast_.city;
        // Empty parts are skipped along with their blank: city "A", date "Mon", no description and
        // temperature "20" give "A Mon 20". Wind direction and power follow as one word.
        for (const std::string* part : {&today.date, &today.description, &today.temperature})
            if (!part->empty()) line += (line.empty() ? "" : " ") + *part;
        if (!today.windDirection.empty() || !today.windPower.empty())
            line += " " + today.windDirection + today.windPower;
        return line;
    }

    // The first code alone picks the pictogram, so "1;2;" is drawn as 1. A day without codes or
    // with an unlisted code gives an empty kind, which Pictogram draws as the neutral ring.
    std::string KindOf(const DayForecast& day) const {
        if (day.codes.empty()) return {};
        auto it = data_.pictograms.find(day.codes.front());
        return it == data_.pictograms.end() ? std::string() : it->second;
    }

    void PaintForecast(Gdiplus::Graphics& g, const RectF& card) {
        const Color white(255, 255, 255, 255), soft(255, 200, 215, 235);
        const DayForecast& today = forecast_.days.front();
        const float x = card.X + 14;
        const float y = card.Y + 8;
        Text(g, forecast_.city, RectF(x, y, 140, 22), 15, white, Gdiplus::StringAlignmentNear, true);
        // Right-aligned: 194 from the right edge and 180 wide leaves the same margin of 14 as on
        // the left.
        Text(g, forecast_.time, RectF(card.X + card.Width - 194, y, 180, 22), 11, soft, Gdiplus::StringAlignmentFar);
        Pictogram(g, KindOf(today), x, y + 30, 56);
        Text(g, today.description, RectF(x + 70, y + 30, 200, 22), 14, white);
        Text(g, today.temperature, RectF(x + 70, y + 52, 200, 26), 19, white, Gdiplus::StringAlignmentNear, true);
        Text(g, today.windDirection + " " + today.windPower, RectF(x + 70, y + 80, 200, 20), 12, soft);
        if (!big_) return;
        // Today is drawn above, so at most five of the remaining days follow. The list is never
        // empty here, so the subtraction can't wrap; a forecast of one day gives no columns.
        const size_t days = std::min<size_t>(5, forecast_.days.size() - 1);
        for (size_t i = 0; i < days; ++i) {
            const DayForecast& day = forecast_.days[i + 1];
            // Columns are 92 wide and 96 apart. The fifth starts at 60 + 10 + 384 = 454 and ends
            // at 546, inside the card. The 28-pixel pictogram is centred by the offset 32, half of
            // 92 - 28.
            const float dx = card.X + 10 + 96.0f * static_cast<float>(i);
            const float dy = 268;
            Text(g, day.date, RectF(dx, dy - 2, 92, 16), 11, soft, Gdiplus::StringAlignmentCenter);
            Pictogram(g, KindOf(day), dx + 32, dy + 14, 28);
            Text(g, day.temperature, RectF(dx, dy + 42, 92, 16), 11, white, Gdiplus::StringAlignmentCenter);
        }
    }

    void PaintMenu(Gdiplus::Graphics& g) {
        const auto items = MenuItems();
        RectF all(menuAt_.X, menuAt_.Y, kMenuWidth, kMenuItem * static_cast<float>(items.size()));
        Gdiplus::SolidBrush back(Color(245, 250, 250, 252));
        g.FillRectangle(&back, all);
        for (size_t i = 0; i < items.size(); ++i) {
            const RectF r = MenuItemRect(static_cast<int>(i));
            // hot_ holds the base plus the item's index, as HitControl returned it.
            if (hot_ == kMenuHot + static_cast<int>(i)) {
                Gdiplus::SolidBrush hot(Color(255, 200, 220, 245));
                g.FillRectangle(&hot, r);
            }
            Text(g, items[i].first, RectF(r.X + 10, r.Y, r.Width - 10, r.Height), 13, Color(255, 30, 30, 30));
        }
    }

    // Turns the saved province and city numbers into the service's region name. A pair missing
    // from the movie's table gives an empty region too, the same as no choice at all.
    std::string Region() const {
        const int province = addins::ReadProfileInt(configPath_, "Setting", "province", 0);
        const int city = addins::ReadProfileInt(configPath_, "Setting", "city", 0);
        if (province == 0 && city == 0) return {};  // the service's default for the user
        auto it = data_.regions.find({province, city});
        return it == data_.regions.end() ? std::string() : it->second;
    }

    // A new card takes a forecast under ten minutes old for its region; the refresh, a retry and a new place fetch.
    void Fetch(bool newCard) {
        if (!site_) return;
        // The worker takes one fetch at a time. A single flag stands for however many requests
        // come meanwhile, so they fold into one repeat, which reads the region afresh.
        if (worker_.Busy()) {
            pending_ = true;
            return;
        }
        const std::string region = Region();
        if (newCard) {
            CachedForecast& cache = Cache();
            std::lock_guard lock(cache.mutex);
            // The region must match as well as the age, so a card for another place doesn't take
            // this forecast. The tick count only rises, which keeps the unsigned difference from
            // wrapping.
            if (cache.held && cache.region == region && GetTickCount64() - cache.at < kCacheMs) {
                // Show takes its forecast by value, so the cached one stays for later cards.
                Show(true, cache.forecast);
                return;
            }
        }
        Value credential;
        // The credential is asked for on each query and not kept in the scene. If the call fails,
        // the query goes out with an empty one.
        if (!site_->CallOut("getidstring", {}, &credential)) credential = Value();
        // The outgoing call may have stopped the scene, which clears site_.
        if (!site_) return;
        const std::string url = ForecastUrl(data_.service, region, credential.text);
        state_ = State::Loading;
        site_->Invalidate();
        // ForecastUrl gives an empty address when the service isn't https; the card then shows the
        // failure text and no request is made.
        if (url.empty()) {
            Show(false, {});
            return;
        }
        // The worker uses this copy of the pointer, because site_ belongs to the scene's own
        // thread and is cleared in Stop.
        qflash::SceneSite* site = site_;
        worker_.Fetch(url, [this, site, region](bool ok, Forecast forecast) {
            // The worker only hands the result over; the scene's state and the cache are updated
            // in the posted function.
            site->Post([this, ok, region, forecast = std::move(forecast)]() mutable {
                // Failures aren't stored, so an earlier good forecast stays in the cache. The lock
                // ends with this block, before the repeat below can start.
                if (ok) {
                    CachedForecast& cache = Cache();
                    std::lock_guard lock(cache.mutex);
                    cache.held = true;
                    cache.region = region;
                    cache.at = GetTickCount64();
                    cache.forecast = forecast;
                }
                Show(ok, std::move(forecast));
                if (pending_) {
                    pending_ = false;
                    Fetch(false);
                }
            });
        });
    }

    // A failed result leaves forecast_ as it was; the state alone decides whether it is painted.
    void Show(bool ok, Forecast forecast) {
        state_ = ok ? State::Shown : State::Failed;
        if (ok) forecast_ = std::move(forecast);
        if (site_) site_->Invalidate();
    }

    std::string configPath_;
    qflash::SceneSite* site_ = nullptr;
    bool big_ = false;
    CardData data_;
    State state_ = State::Loading;
    Forecast forecast_;
    ForecastWorker worker_;
    bool pending_ = false;
    bool sendButton_ = false;
    bool menu_ = false;
    int hot_ = kNone;
    POINT pointer_{0, 0};
    // These two stay at zero until the client reports them through Call; PlaceMenu reads them to
    // keep the menu on the screen.
    POINT workArea_{0, 0};
    POINT window_{0, 0};
    Gdiplus::PointF menuAt_{0.0f, 0.0f};
};

// The settings panel: province and city from the region table, small or big card, always on top.
class SettingsScene : public qflash::Scene {
public:
    // Loads the region table first, then the saved values, because turning ids into indices needs
    // the table. A province lacking an id or a name is left out.
    void Start(qflash::SceneSite* site, const qflash::Movie& movie) override {
        site_ = site;
        if (const qflash::XmlElement* regions = movie.data.Child("regions")) {
            for (const auto& p : regions->children) {
                const std::string *id = p.Attribute("id"), *name = p.Attribute("name");
                if (p.name != "province" || !id || !name) continue;
                Province province{std::atoi(id->c_str()), *name, {}};
                for (const auto& c : p.children)
                    if (const std::string *cid = c.Attribute("id"), *cname = c.Attribute("name"); cid && cname)
                        province.cities.push_back({std::atoi(cid->c_str()), *cname});
                provinces_.push_back(std::move(province));
            }
        }
        // The province comes before the city: CityIndexOf looks in the list of the province chosen
        // here.
        province_ = IndexOf(Read("province"));
        city_ = CityIndexOf(Read("city"));
        big_ = Read("showMode") != 0;
        topmost_ = Read("position") != 0;
    }
    void Stop() override { site_ = nullptr; }

    void Paint(Gdiplus::Graphics& g) override {
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        const Color dark(255, 40, 40, 40), grey(255, 120, 120, 120), blue(255, 50, 100, 170);
        RoundRect(g, RectF(0, 0, 300, 210), 8, Color(250, 246, 248, 252));
        RoundRect(g, RectF(0, 0, 300, 28), 8, Color(255, 50, 100, 170));
        Text(g, "设置", RectF(10, 0, 200, 28), 14, Color(255, 255, 255, 255), Gdiplus::StringAlignmentNear, true);
        Text(g, "×", RectF(273, 5, 16, 17), 14, Color(255, 255, 255, 255), Gdiplus::StringAlignmentCenter);
        Text(g, "省份", RectF(16, 40, 50, 26), 13, grey);
        // Past the last province the default label is shown, and the city row follows, as Cities
        // then returns null.
        Selector(g, RectF(70, 40, 210, 26), province_ < provinces_.size() ? provinces_[province_].name : "默认");
        Text(g, "城市", RectF(16, 74, 50, 26), 13, grey);
        const auto* cities = Cities();
        Selector(g, RectF(70, 74, 210, 26), cities && city_ < cities->size() ? (*cities)[city_].second : "默认");
        Choice(g, RectF(16, 110, 120, 24), "小卡片", !big_, true);
        Choice(g, RectF(140, 110, 120, 24), "大卡片", big_, true);
        Choice(g, RectF(16, 140, 200, 24), "总在最前", topmost_, false);
        Button(g, RectF(110, 172, 80, 28), "确定", false);
        (void)dark;
        (void)blue;
    }

    bool Mouse(UINT message, POINT point, WPARAM) override {
        // The panel acts on release; presses and moves are claimed without effect.
        if (message != WM_LBUTTONUP) return message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE;
        RECT close{273, 7, 289, 20};
        // Closing here writes nothing, so changed choices are dropped.
        if (PtInRect(&close, point)) {
            site_->FSCommand("quit", "");
        } else if (Inside(RectF(70, 40, 30, 26), point) || Inside(RectF(250, 40, 30, 26), point)) {
            // The arrows are the 30 pixels at either end of the selector, 70 to 100 and 250 to
            // 280, so x above 200 means forward. The count has one extra position for the
            // service's default.
            Step(&province_, provinces_.size() + 1, point.x > 200);
            // The old index belongs to another province's list, so the city starts again at the
            // first.
            city_ = 0;
        } else if (Inside(RectF(70, 74, 30, 26), point) || Inside(RectF(250, 74, 30, 26), point)) {
            const auto* cities = Cities();
            Step(&city_, cities ? cities->size() : 0, point.x > 200);
        } else if (Inside(RectF(16, 110, 120, 24), point)) {
            big_ = false;
        } else if (Inside(RectF(140, 110, 120, 24), point)) {
            big_ = true;
        } else if (Inside(RectF(16, 140, 200, 24), point)) {
            topmost_ = !topmost_;
        } else if (Inside(RectF(110, 172, 80, 28), point)) {
            Ok();
            // Returns without a repaint, since confirming ends with the command that closes the
            // panel.
            return true;
        }
        // "quit" may have stopped the scene, so the site is tested first.
        if (site_) site_->Invalidate();
        return true;
    }

    bool Call(const std::string&, const std::vector<Value>&, Value*) override { return false; }

private:
    struct Province {
        int id;
        std::string name;
        std::vector<std::pair<int, std::string>> cities;
    };

    // Index provinces_.size() stands for "the service's default" (0 and 0).
    size_t IndexOf(int id) const {
        for (size_t i = 0; i < provinces_.size(); ++i)
            if (provinces_[i].id == id) return i;
        // An id that isn't in the table, such as a saved 0 with no province 0, selects the
        // default.
        return provinces_.size();
    }
    size_t CityIndexOf(int id) const {
        const auto* cities = Cities();
        if (!cities) return 0;
        for (size_t i = 0; i < cities->size(); ++i)
            if ((*cities)[i].first == id) return i;
        // An unknown city falls back to the first of the province, unlike an unknown province,
        // which falls back to the default.
        return 0;
    }
    const std::vector<std::pair<int, std::string>>* Cities() const {
        return province_ < provinces_.size() ? &provinces_[province_].cities : nullptr;
    }
    static void Step(size_t* index, size_t count, bool forward) {
        // An empty list leaves the index alone and avoids a division by zero. Adding count before
        // subtracting keeps the unsigned value from wrapping: with a count of 4, back from 0 gives
        // 3, and forward from 3 gives 0.
        if (count == 0) return;
        *index = forward ? (*index + 1) % count : (*index + count - 1) % count;
    }
    // Asks the client for a saved value, given as a number or as text. A failed call counts as 0,
    // which means the default place, the small card and not on top.
    int Read(const char* key) {
        Value answer;
        if (!site_ || !site_->CallOut("read", {Value::String(key)}, &answer)) return 0;
        return answer.type == Value::Type::Number ? static_cast<int>(answer.number) : std::atoi(answer.text.c_str());
    }
    void Write(const char* key, const std::string& value) {
        Value answer;
        if (site_) site_->CallOut("write", {Value::String(key), Value::String(value)}, &answer);
    }
    void Ok() {
        const auto* cities = Cities();
        // The default position is written as province 0 and city 0, the pair that the card's
        // Region turns into an empty region.
        const int province = province_ < provinces_.size() ? provinces_[province_].id : 0;
        const int city = cities && city_ < cities->size() ? (*cities)[city_].first : 0;
        Write("province", std::to_string(province));
        Write("city", std::to_string(city));
        Write("position", topmost_ ? "1" : "0");
        Write("showMode", big_ ? "1" : "0");
        // Sent after the four writes, so whoever handles it finds the new values already handed
        // over.
        if (site_) site_->FSCommand("writeQuit", "");
    }
    static void Selector(Gdiplus::Graphics& g, const RectF& r, const std::string& value) {
        RoundRect(g, r, 4, Color(255, 255, 255, 255));
        // The arrow areas are 30 wide at both ends, matching the areas Mouse tests; a change to
        // one needs the other.
        Text(g, "‹", RectF(r.X, r.Y, 30, r.Height), 16, Color(255, 50, 100, 170), Gdiplus::StringAlignmentCenter);
        Text(g, value, RectF(r.X + 30, r.Y, r.Width - 60, r.Height), 13, Color(255, 30, 30, 30),
             Gdiplus::StringAlignmentCenter);
        Text(g, "›", RectF(r.X + r.Width - 30, r.Y, 30, r.Height), 16, Color(255, 50, 100, 170),
             Gdiplus::StringAlignmentCenter);
    }
    // round draws a radio button, for one choice out of two; otherwise it is a check box.
    static void Choice(Gdiplus::Graphics& g, const RectF& r, const std::string& label, bool on, bool round) {
        Gdiplus::Pen pen(Color(255, 50, 100, 170), 1.5f);
        Gdiplus::SolidBrush fill(Color(255, 50, 100, 170));
        if (round) {
            g.DrawEllipse(&pen, r.X + 2, r.Y + 5, 14.0f, 14.0f);
            // The mark is 8 wide in a frame of 14, so an inset of 3 centres it.
            if (on) g.FillEllipse(&fill, r.X + 5, r.Y + 8, 8.0f, 8.0f);
        } else {
            g.DrawRectangle(&pen, r.X + 2, r.Y + 5, 14.0f, 14.0f);
            if (on) g.FillRectangle(&fill, r.X + 5, r.Y + 8, 8.0f, 8.0f);
        }
        Text(g, label, RectF(r.X + 22, r.Y, r.Width - 22, r.Height), 13, Color(255, 30, 30, 30));
    }

    qflash::SceneSite* site_ = nullptr;
    std::vector<Province> provinces_;
    size_t province_ = 0;
    // An index into the chosen province's cities, not an id; ids are looked up when the choice is
    // confirmed.
    size_t city_ = 0;
    bool big_ = false;
    bool topmost_ = false;
};

// The order-message window: a title strip with its close box and the movie's text.
class OrderScene : public qflash::Scene {
public:
    // The title and text come from the movie's data; without them the default title and an empty
    // body are shown.
    void Start(qflash::SceneSite* site, const qflash::Movie& movie) override {
        site_ = site;
        if (const qflash::XmlElement* text = movie.data.Child("text")) text_ = text->text;
        if (const std::string* title = movie.data.Attribute("title")) title_ = *title;
    }
    void Stop() override { site_ = nullptr; }
    void Paint(Gdiplus::Graphics& g) override {
        Gdiplus::SolidBrush back(Color(255, 246, 248, 252));
        g.FillRectangle(&back, 0, 0, 400, 230);
        Gdiplus::SolidBrush strip(Color(255, 50, 100, 170));
        g.FillRectangle(&strip, 0, 0, 400, 28);
        Text(g, title_, RectF(10, 0, 300, 28), 14, Color(255, 255, 255, 255), Gdiplus::StringAlignmentNear, true);
        Text(g, "×", RectF(373, 5, 16, 17), 14, Color(255, 255, 255, 255), Gdiplus::StringAlignmentCenter);
        Gdiplus::Font font(kFace, 13, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        Gdiplus::SolidBrush ink(Color(255, 30, 30, 30));
        // Drawn directly and not through Text, whose format centres vertically: this text starts
        // at the top and wraps within the rectangle.
        const std::wstring wide = addins::WideOfUtf8(text_);
        Gdiplus::StringFormat format;
        g.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, RectF(16, 40, 368, 176), &format, &ink);
    }
    bool Mouse(UINT message, POINT point, WPARAM) override {
        RECT close{373, 7, 389, 20};
        if (message == WM_LBUTTONUP && PtInRect(&close, point) && site_) site_->FSCommand("quit", "");
        // Claims all mouse messages, whatever they hit.
        return true;
    }
    bool Call(const std::string&, const std::vector<Value>&, Value*) override { return false; }

private:
    qflash::SceneSite* site_ = nullptr;
    // Stays in use when the movie's data has no title attribute.
    std::string title_ = "短信订阅";
    std::string text_;
};

}  // namespace

std::unique_ptr<qflash::Scene> MakeCardScene(std::string configPath) {
    return std::make_unique<CardScene>(std::move(configPath));
}
std::unique_ptr<qflash::Scene> MakeSettingsScene() { return std::make_unique<SettingsScene>(); }
std::unique_ptr<qflash::Scene> MakeOrderScene() { return std::make_unique<OrderScene>(); }

// Installs the error hook and the hook that registers the three scene factories on a player. The
// lambdas keep the raw controller pointer, so the controller must outlive their use.
void UseScenes(CMyWeather* controller) {
    SetFlashAddinHooks({[controller](const std::string& text) { controller->ShowError(text); },
                        [controller](IUnknown* player) {
                            addins::RegisterScene(player, L"weather.card", [controller] {
                                // The path is read when a card scene is made, so one set on the
                                // controller after UseScenes still counts.
                                return MakeCardScene(controller->configPath);
                            });
                            addins::RegisterScene(player, L"weather.settings", [] { return MakeSettingsScene(); });
                            addins::RegisterScene(player, L"weather.order", [] { return MakeOrderScene(); });
                        }});
}

}  // namespace weather
