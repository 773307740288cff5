// The movie player control.
#include "Player.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Movie.h"
#include "Text.h"
#include "TextEditor.h"

namespace qflash {

namespace {

// Hosts one scene at a time and connects it to the COM host. LoadMovie reads the file, makes the
// scene from a registered factory and queues its start; from then on input, painting, timers and
// CallFunction enter the scene, while its Site leads back to events, timers and repaints. The
// generation number ties sites, timers and queued work to one scene: StopScene raises it, and what
// carries an older number is dropped. Entries into the scene are wrapped in a SceneCall, because
// host code reached from there may stop the scene or release the player.
std::atomic<long> g_players{0};

// Shared by CallFunction and CallOut, which both raise callDepth_. A host and a scene that keep
// calling each other use two levels a round, so the fifth round is refused.
constexpr int kMaxCallDepth = 8;
// Counts UTF-16 units, before any conversion. The parser's own limit is in UTF-8 bytes: 200000
// units of a two-byte letter pass here but make 400000 bytes, more than the 262144 it accepts.
constexpr UINT kMaxRequestUnits = 256 * 1024;

// Allocated once and not deleted, so the mutex still exists while other static objects are
// destroyed at process exit.
std::mutex& TestSeamMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Hold TestSeamMutex while using the map. It is not deleted either, so its factories are not
// released during process exit.
std::map<std::string, CComPtr<ISceneFactory>>& TestFactories() {
    static auto* factories = new std::map<std::string, CComPtr<ISceneFactory>>;
    return *factories;
}

// Takes the length from the BSTR itself, and a null BSTR, which COM treats as an empty string,
// gives empty text.
std::string TextOf(BSTR text) { return text ? Utf8(text, SysStringLen(text)) : std::string(); }

// The first conversion call only measures. Empty text gives an empty, non-null BSTR, so null means
// that the allocation failed; the caller owns the result.
BSTR BstrOf(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(std::max(size, 0)));
    if (out && size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out, size);
    return out;
}

HRESULT CopyText(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

// The variant owns its string. FireEvent clears the variants it is given, so they are not freed by
// whoever builds them.
VARIANT TextArg(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrOf(text);
    return v;
}
VARIANT LongArg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

}  // namespace

void SetTestSceneFactory(const std::string& name, ISceneFactory* factory) {
    std::lock_guard lock(TestSeamMutex());
    if (factory)
        TestFactories()[name] = factory;
    else
        TestFactories().erase(name);
}

// The scene's view of its player; bound to one scene (its generation), so that nothing of it outlives the scene.
class Player::Site : public SceneSite {
public:
    Site(Player* player, uint64_t generation) : player_(player), generation_(generation) {}

    void Invalidate() override { player_->Invalidate(generation_); }
    UINT_PTR SetTimer(UINT elapse, std::function<void()> tick) override {
        // Pump creates the window if needed; 0 tells the scene that no timer was set.
        if (generation_ != player_->generation_ || !player_->Pump()) return 0;
        // Ids count upwards across all scenes of the player, so a timer message still queued for
        // an ended timer does not find a newer one under its id.
        const UINT_PTR id = player_->nextTimer_++;
        player_->timers_[id] = Timer{generation_, std::move(tick)};
        ::SetTimer(player_->Pump(), id, elapse, nullptr);
        return id;
    }
    void KillTimer(UINT_PTR id) override {
        auto it = player_->timers_.find(id);
        // A scene can end only its own timers, even if it passes an id that now belongs to another
        // scene.
        if (it == player_->timers_.end() || it->second.generation != generation_) return;
        player_->timers_.erase(it);
        if (player_->pump_) ::KillTimer(player_->pump_->m_hWnd, id);
    }
    void Post(std::function<void()> work) override { player_->PostWork(generation_, std::move(work)); }
    void FSCommand(const std::string& command, const std::string& args) override {
        // Still passes while the scene's Stop runs, because StopScene raises the generation only
        // afterwards.
        if (generation_ != player_->generation_) return;
        std::vector<VARIANT> list{TextArg(command), TextArg(args)};
        player_->FireEvent(DISPID_FLASH_FSCOMMAND, list);
    }
    bool CallOut(const std::string& name, const std::vector<Value>& arguments, Value* answer) override {
        if (generation_ != player_->generation_) return false;
        return player_->CallOut(name, arguments, answer);
    }
    void SetCursor(LPCWSTR cursor) override {
        // Kept because OnSetCursor applies it again on later cursor messages; setting it here as
        // well shows the change without waiting for the mouse to move.
        player_->cursor_ = LoadCursorW(nullptr, cursor);
        if (player_->cursor_) ::SetCursor(player_->cursor_);
    }
    std::unique_ptr<TextEditor> CreateTextEditor() override {
        // An editor needs a real window to lie on, so a windowless player gives none.
        if (generation_ != player_->generation_ || player_->m_bWndLess || !player_->m_hWnd) return nullptr;
        return std::make_unique<PlayerTextEditor>(player_, generation_);
    }

private:
    Player* player_;
    uint64_t generation_;
};

// Holds the player and counts a scene method running, so that a scene stopped from inside its own call is deleted
// only once that call returns.
class SceneCall {
public:
    // During destruction the reference count has already reached zero; taking a reference and
    // releasing it again would start a second deletion, so none is taken then.
    SceneCall(Player* player, int* count, std::vector<std::shared_ptr<void>>* retired)
        : self_(player->Destroying() ? nullptr : player->GetUnknown()), count_(count), retired_(retired) {
        ++*count_;
    }
    ~SceneCall() {
        // Nested calls share the counter. If a scene's Call reaches a host that loads another
        // movie, the count goes 1, 2, 1 while the old scene waits in the retired list, and the
        // list is emptied when Call returns. The player reference is a member, released after this
        // body, so the counter and the list still exist here.
        if (--*count_ == 0) retired_->clear();
    }

private:
    CComPtr<IUnknown> self_;
    int* count_;
    std::vector<std::shared_ptr<void>>* retired_;
};

LRESULT PlayerPump::OnTimer(UINT, WPARAM id, LPARAM, BOOL&) {
    player_->TimerDue(static_cast<UINT_PTR>(id));
    return 0;
}

LRESULT PlayerPump::OnWork(UINT, WPARAM, LPARAM, BOOL&) {
    player_->RunWork();
    return 0;
}

Player::Player() {
    ++g_players;
    // Lets the control be activated without a window of its own when the container offers that.
    m_bWindowOnly = false;
}

Player::~Player() {
    // Must be set before StopScene: it makes FireEvent drop its events and SceneCall take no
    // reference.
    destroying_ = true;
    StopScene();
    // The window goes before its C++ object, which the window's messages are dispatched to.
    if (pump_ && pump_->m_hWnd) pump_->DestroyWindow();
    --g_players;
}

long Player::Alive() { return g_players; }

// ---- properties
HRESULT Player::get_ReadyState(long* state) {
    if (!state) return E_POINTER;
    *state = readyState_;
    return S_OK;
}
HRESULT Player::get_WMode(BSTR* mode) { return CopyText(wmode_, mode); }
HRESULT Player::put_WMode(BSTR mode) {
    // A null string is stored as an empty one.
    wmode_ = mode ? mode : L"";
    return S_OK;
}
HRESULT Player::get_Scale(BSTR* scale) { return CopyText(scale_, scale); }
HRESULT Player::put_Scale(BSTR scale) {
    scale_ = scale ? scale : L"";
    return S_OK;
}
HRESULT Player::get_BackgroundColor(long* color) {
    if (!color) return E_POINTER;
    *color = backgroundColor_;
    return S_OK;
}
HRESULT Player::put_BackgroundColor(long color) {
    backgroundColor_ = color;
    return S_OK;
}
HRESULT Player::get_EmbedMovie(VARIANT_BOOL* embed) {
    if (!embed) return E_POINTER;
    *embed = embedMovie_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT Player::put_EmbedMovie(VARIANT_BOOL embed) {
    // Any non-zero value counts as true, so a host that puts 1 reads back VARIANT_TRUE, which is
    // -1.
    embedMovie_ = embed != VARIANT_FALSE;
    return S_OK;
}
HRESULT Player::get_Movie(BSTR* path) { return CopyText(moviePath_, path); }
HRESULT Player::put_Movie(BSTR) { return E_NOTIMPL; }
HRESULT Player::Play() { return E_NOTIMPL; }

HRESULT Player::RegisterScene(LPCWSTR name, ISceneFactory* factory) {
    if (!name || !*name || !factory) return E_INVALIDARG;
    // Registering a name again replaces its factory for later loads; a running scene keeps the one
    // held in sceneFactory_.
    factories_[Utf8(name, std::wcslen(name))] = factory;
    return S_OK;
}

// ---- scenes
void Player::StopScene() {
    started_ = false;
    {
        // A scene stopped from inside one of its own calls, and its site, live until that call returns. It stops
        // before its generation ends, so that what it sends while stopping (a save) still reaches the host.
        SceneCall call(this, &sceneCalls_, &retired_);
        if (scene_) {
            // Taken out of scene_ first, so that a host call arriving while Stop runs finds no
            // scene, and a nested StopScene does not stop this one twice.
            std::unique_ptr<Scene> scene = std::move(scene_);
            scene->Stop();
            retired_.emplace_back(std::move(scene));
        }
        {
            std::lock_guard lock(workMutex_);  // Post reads it from any thread
            // From here on the old site's posts, events and timer requests are ignored.
            ++generation_;
        }
        if (site_) retired_.emplace_back(std::move(site_));
    }
    // The member list is emptied before the loop, so the loop walks a list that nothing else can
    // change.
    for (PlayerTextEditor* editor : std::exchange(editors_, {})) editor->Drop();
    for (auto& [id, timer] : timers_)
        if (pump_ && pump_->m_hWnd) ::KillTimer(pump_->m_hWnd, id);
    // A timer message that is already queued finds no entry and is discarded by TimerDue.
    timers_.clear();
    {
        std::lock_guard lock(workMutex_);
        work_.clear();  // posted until the scene's Stop returned
    }
    invalidatePending_ = false;  // its posted repaint went with the work: the next scene's must be posted again
    sceneFactory_.Release();
    // The next movie may have the same size, and PaintFrame would then keep the old picture.
    frame_.reset();
    frameDirty_ = true;
    readyState_ = 0;
}

void Player::Refuse(const std::wstring& url, const std::string& reason) {
    const std::string line = "qflash: movie refused: " + Utf8(url.c_str(), url.size()) + ": " + reason + "\n";
    OutputDebugStringA(line.c_str());
}

HRESULT Player::LoadMovie(int layer, BSTR url) {
    // Keeps the player alive through the load, since stopping the old scene can call a host that
    // lets go of it.
    CComPtr<IUnknown> self(GetUnknown());
    // The old movie ends even when the new one is refused. From here to the assignments below, a
    // failure leaves the player empty, with an empty path.
    StopScene();
    const std::wstring path = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
    moviePath_.clear();
    if (layer != 0) {
        Refuse(path, "layer " + std::to_string(layer));
        return E_FAIL;
    }
    Movie movie;
    std::string reason;
    if (!ReadMovieFile(path, &movie, &reason)) {
        Refuse(path, reason);
        return E_FAIL;
    }
    CComPtr<ISceneFactory> factory;
    {
        // Test factories come first and are shared by the process, hence the lock; the player's
        // own are used only when no test factory has the name.
        std::lock_guard lock(TestSeamMutex());
        auto it = TestFactories().find(movie.scene);
        if (it != TestFactories().end()) factory = it->second;
    }
    if (!factory) {
        auto it = factories_.find(movie.scene);
        if (it != factories_.end()) factory = it->second;
    }
    std::unique_ptr<Scene> scene = factory ? factory->CreateScene() : nullptr;
    if (!scene) {
        Refuse(path, "no scene \"" + movie.scene + "\" on this player");
        return E_FAIL;
    }
    // The window must exist before the start is queued, because PostWork sends its wake-up message
    // only when there is one.
    if (!Pump()) {
        Refuse(path, "no window for the player's timers");
        return E_FAIL;
    }
    moviePath_ = path;
    movie_ = std::move(movie);
    scene_ = std::move(scene);
    sceneFactory_ = factory;
    // Takes the generation that StopScene has just raised, so the new site differs from every
    // earlier one.
    site_ = std::make_unique<Site>(this, generation_);
    readyState_ = 1;
    // The events and the scene's start come on a later turn, as a movie loads after LoadMovie returns.
    PostWork(generation_, [this] {
        // Set before the events, so that a handler asking for ReadyState already reads 4.
        readyState_ = 4;
        std::vector<VARIANT> progress{LongArg(100)};
        FireEvent(DISPID_FLASH_ONPROGRESS, progress);
        const uint64_t generation = generation_;
        std::vector<VARIANT> ready{LongArg(4)};
        FireEvent(DISPID_FLASH_READYSTATECHANGE, ready);
        if (generation != generation_ || !scene_) return;  // a handler loaded another movie or closed the player
        // Until this point drawing, input and CallFunction treat the movie as absent. It is set
        // before Start so that a host called from Start can call back into the scene.
        started_ = true;
        SceneCall call(this, &sceneCalls_, &retired_);
        scene_->Start(site_.get(), movie_);
        Invalidate(generation);
    });
    return S_OK;
}

// Ends the running timers only: the scene stays loaded and started, still paints and takes input,
// and may set new timers.
HRESULT Player::Stop() {
    for (auto& [id, timer] : timers_)
        if (pump_ && pump_->m_hWnd) ::KillTimer(pump_->m_hWnd, id);
    timers_.clear();
    return S_OK;
}

// Makes the message-only window on first use and again after Close has destroyed it. Returns null
// when the window cannot be created.
HWND Player::Pump() {
    if (!pump_) pump_ = std::make_unique<PlayerPump>(this);
    if (!pump_->m_hWnd) pump_->Create(HWND_MESSAGE);
    return pump_->m_hWnd;
}

void Player::PostWork(uint64_t generation, std::function<void()> run) {
    HWND pump = nullptr;
    {
        // The generation test and the push share one lock, so StopScene cannot raise the number
        // between them and leave stale work in the queue.
        std::lock_guard lock(workMutex_);
        if (generation != generation_) return;
        work_.push_back(Work{generation, std::move(run)});
        pump = pump_ ? pump_->m_hWnd : nullptr;
    }
    // Sent after the lock is released, one message for each piece of work.
    if (pump) ::PostMessageW(pump, WM_APP, 0, 0);
}

void Player::RunWork() {
    CComPtr<IUnknown> self(GetUnknown());
    // What is queued now; work posted while it runs waits for its own message, so the loop keeps turning.
    size_t queued = 0;
    {
        std::lock_guard lock(workMutex_);
        queued = work_.size();
    }
    for (; queued > 0; --queued) {
        Work work;
        {
            std::lock_guard lock(workMutex_);
            // An earlier item may have stopped the scene and cleared the queue, leaving fewer
            // items than were counted.
            if (work_.empty()) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        if (work.generation != generation_) continue;
        SceneCall call(this, &sceneCalls_, &retired_);
        // Runs without the lock, so the work can itself post more or stop the scene.
        work.run();
    }
}

void Player::TimerDue(UINT_PTR id) {
    auto it = timers_.find(id);
    // Also covers a message that was queued before its timer was killed; killing the id again does
    // no harm.
    if (it == timers_.end() || it->second.generation != generation_) {
        if (pump_ && pump_->m_hWnd) ::KillTimer(pump_->m_hWnd, id);
        return;
    }
    std::function<void()> tick = it->second.tick;  // the tick may kill its own timer
    SceneCall call(this, &sceneCalls_, &retired_);
    tick();
}

void Player::Invalidate(uint64_t generation) {
    if (generation != generation_) return;
    // Set even when a repaint is already pending, so the coming paint includes this change. Three
    // calls in one turn lead to one view change.
    frameDirty_ = true;
    if (invalidatePending_) return;
    invalidatePending_ = true;
    PostWork(generation, [this] {
        // Cleared before the view change, so that an Invalidate made during it posts a new
        // repaint.
        invalidatePending_ = false;
        FireViewChange();
    });
}

// Takes over the arguments, given in declared order, and clears them on every path, also when
// events are frozen or nobody listens.
void Player::FireEvent(DISPID id, std::vector<VARIANT>& args) {
    if (destroying_) {
        for (VARIANT& v : args) VariantClear(&v);
        return;
    }
    CComPtr<IUnknown> self(GetUnknown());
    using Events = IConnectionPointImpl<Player, &DIID__IShockwaveFlashEvents>;
    // IDispatch wants the last argument first: command and args arrive here as 0 and 1 and are
    // passed as 1 and 0. These are plain copies that own nothing; only the originals are cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Handlers may connect or disconnect while the event is sent, so the loop runs over its own
    // referenced copy of the sinks.
    std::vector<CComPtr<IUnknown>> sinks;
    for (int i = 0; i < Events::m_vec.GetSize(); ++i) sinks.emplace_back(Events::m_vec.GetAt(i));
    if (m_nFreezeEvents == 0) {
        for (auto& sink : sinks) {
            CComPtr<IDispatch> disp;
            if (!sink || FAILED(sink.QueryInterface(&disp))) continue;
            disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
    }
    for (VARIANT& v : args) VariantClear(&v);
}

// ---- ExternalInterface
HRESULT Player::CallFunction(BSTR request, BSTR* response) {
    if (!response) return E_POINTER;
    *response = nullptr;
    // A scene that is loaded but not yet started cannot be called.
    if (!scene_ || !started_ || !request || SysStringLen(request) > kMaxRequestUnits || callDepth_ >= kMaxCallDepth)
        return E_FAIL;
    std::string name;
    std::vector<Value> arguments;
    if (!ParseInvoke(TextOf(request), &name, &arguments)) return E_FAIL;
    Value result;
    bool found = false;
    {
        SceneCall call(this, &sceneCalls_, &retired_);
        ++callDepth_;
        // Call may lead to StopScene, which empties scene_; the object itself then stays in the
        // retired list until this block ends.
        Scene* scene = scene_.get();
        found = scene->Call(name, arguments, &result);
        // Must come before the block ends, because the SceneCall may release the last reference to
        // the player there. After the block only local values are used.
        --callDepth_;
    }
    if (!found) return E_FAIL;
    *response = BstrOf(ValueXml(result));
    return *response ? S_OK : E_OUTOFMEMORY;
}

bool Player::CallOut(const std::string& name, const std::vector<Value>& arguments, Value* answer) {
    if (callDepth_ >= kMaxCallDepth || arguments.size() > static_cast<size_t>(kMaxArguments)) return false;
    ++callDepth_;
    // Each call out has its own answer slot, undefined until the host sets it. When calls nest,
    // SetReturnValue fills the innermost one, the last in the list.
    answers_.emplace_back();
    std::vector<VARIANT> request{TextArg(InvokeXml(name, arguments))};
    FireEvent(DISPID_FLASH_FLASHCALL, request);
    const Value given = answers_.back();
    answers_.pop_back();
    --callDepth_;
    if (answer) *answer = given;
    return true;
}

HRESULT Player::SetReturnValue(BSTR returnValue) {
    // Accepted only while a call out is waiting. Calling it twice keeps the later value, and a
    // refused text leaves the earlier one in place.
    if (answers_.empty() || !returnValue || SysStringLen(returnValue) > kMaxRequestUnits) return E_FAIL;
    Value value;
    if (!ParseValue(TextOf(returnValue), &value)) return E_FAIL;
    answers_.back() = std::move(value);
    return S_OK;
}

// ---- OLE
HRESULT Player::Close(DWORD dwSaveOption) {
    CComPtr<IUnknown> self(GetUnknown());
    StopScene();
    // Releases the add-ins' factories, so scenes must be registered again before another movie can
    // load after Close.
    factories_.clear();
    if (pump_ && pump_->m_hWnd) pump_->DestroyWindow();
    return CloseControl(dwSaveOption);
}

HRESULT Player::DeactivateInPlace() {
    // A windowed player ends its scene when it is deactivated, while a windowless one keeps it
    // running.
    if (m_bInPlaceActive && !m_bWndLess) StopScene();
    return CComControl<Player>::DeactivateInPlace();
}

// Runs work that belongs to one scene, and drops it without a sign when that scene has ended.
void Player::CallScene(uint64_t generation, const std::function<void()>& run) {
    if (generation != generation_ || !scene_) return;
    SceneCall call(this, &sceneCalls_, &retired_);
    run();
}

double Player::MovieScale() const {
    const RECT fitted = Fitted(Area());
    return movie_.width > 0 ? static_cast<double>(fitted.right - fitted.left) / movie_.width : 1.0;
}

RECT Player::WindowRect(const RECT& movieRect) const {
    const RECT fitted = Fitted(Area());
    const double scale = MovieScale();
    // Each edge is scaled from the movie's origin and rounded on its own, so two rectangles that
    // touch in the movie also touch on screen. With scale 2 and a left origin of 100, movie x 10
    // lands on 120.
    auto at = [&](LONG value, LONG origin) { return static_cast<LONG>(origin + value * scale + 0.5); };
    return RECT{at(movieRect.left, fitted.left), at(movieRect.top, fitted.top), at(movieRect.right, fitted.left),
                at(movieRect.bottom, fitted.top)};
}

RECT Player::Area() const {
    return RECT{0, 0, m_rcPos.right - m_rcPos.left, m_rcPos.bottom - m_rcPos.top};
}

// The largest centred rectangle with the movie's proportions. A 400 by 300 movie in 1000 by 600
// has scale min(2.5, 2) = 2, so it is 800 by 600 with 100 free on the left and right. Without a
// movie or an area the bounds come back unchanged.
RECT Player::Fitted(const RECT& bounds) const {
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (movie_.width <= 0 || movie_.height <= 0 || width <= 0 || height <= 0) return bounds;
    const double scale = std::min(static_cast<double>(width) / movie_.width, static_cast<double>(height) / movie_.height);
    const int w = static_cast<int>(movie_.width * scale + 0.5), h = static_cast<int>(movie_.height * scale + 0.5);
    const int left = bounds.left + (width - w) / 2, top = bounds.top + (height - h) / 2;
    return RECT{left, top, left + w, top + h};
}

bool Player::MoviePoint(POINT in, POINT* out) const {
    const RECT fitted = Fitted(Area());
    const int w = fitted.right - fitted.left, h = fitted.bottom - fitted.top;
    if (w <= 0 || h <= 0 || !PtInRect(&fitted, in)) return false;
    // PtInRect leaves out the right and bottom edges, so the result stays below the movie's width.
    // In the 800-wide example, x 300 gives (300 - 100) * 400 / 800 = 100. The product is 64-bit to
    // avoid overflow.
    out->x = static_cast<LONG>(static_cast<int64_t>(in.x - fitted.left) * movie_.width / w);
    out->y = static_cast<LONG>(static_cast<int64_t>(in.y - fitted.top) * movie_.height / h);
    return true;
}

// Brings the cached picture up to date and paints only when the size changed or something was
// invalidated. The caller must have checked that a scene is running.
void Player::PaintFrame() {
    if (!frame_ || frame_->GetWidth() != static_cast<UINT>(movie_.width) ||
        frame_->GetHeight() != static_cast<UINT>(movie_.height)) {
        frame_ = std::make_unique<Gdiplus::Bitmap>(movie_.width, movie_.height, PixelFormat32bppARGB);
        frameDirty_ = true;
    }
    if (!frameDirty_) return;
    // Cleared before painting, so that an Invalidate from within Paint asks for another round.
    frameDirty_ = false;
    Gdiplus::Graphics graphics(frame_.get());
    // Starts fully transparent: what the scene leaves unpainted shows the background and does not
    // count as hit.
    graphics.Clear(Gdiplus::Color(0));
    SceneCall call(this, &sceneCalls_, &retired_);
    scene_->Paint(graphics);
}

HRESULT Player::OnDraw(ATL_DRAWINFO& di) {
    const RECT bounds{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
    if (!m_bWndLess) {
        // A window shows the movie over its background colour.
        const Gdiplus::ARGB background = scene_ ? movie_.bgcolor : 0xFFFFFFFFu;
        // COLORREF keeps red in its lowest byte, the reverse of ARGB, so the parts are taken out
        // one by one.
        HBRUSH brush = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
        FillRect(di.hdcDraw, &bounds, brush);
        DeleteObject(brush);
    }
    if (!scene_ || !started_) return S_OK;
    PaintFrame();
    // The scene may have been stopped during its own Paint, which drops the frame.
    if (!frame_) return S_OK;
    const RECT fitted = Fitted(bounds);
    Gdiplus::Graphics target(di.hdcDraw);
    // Enlarged pixels are repeated rather than blended.
    target.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    target.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    target.DrawImage(frame_.get(), Gdiplus::Rect(fitted.left, fitted.top, fitted.right - fitted.left,
                                                 fitted.bottom - fitted.top));
    return S_OK;
}

HRESULT Player::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hitResult) {
    if (!hitResult || !bounds) return E_POINTER;
    *hitResult = HITRESULT_OUTSIDE;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    if (!scene_ || !started_ || !PtInRect(bounds, location)) return S_OK;
    // The test reads real pixels, so the frame must be current even if nothing has been drawn yet.
    PaintFrame();
    const RECT fitted = Fitted(*bounds);
    const int w = fitted.right - fitted.left, h = fitted.bottom - fitted.top;
    if (!frame_ || w <= 0 || h <= 0 || !PtInRect(&fitted, location)) return S_OK;
    // The same mapping as in MoviePoint, but against the bounds the container passes.
    const int x = static_cast<int>(static_cast<int64_t>(location.x - fitted.left) * movie_.width / w);
    const int y = static_cast<int>(static_cast<int64_t>(location.y - fitted.top) * movie_.height / h);
    Gdiplus::Color pixel;
    // Any alpha above zero is a hit; fully transparent pixels let the click through to what lies
    // beneath.
    if (frame_->GetPixel(x, y, &pixel) == Gdiplus::Ok && pixel.GetA() > 0) *hitResult = HITRESULT_HIT;
    return S_OK;
}

// ---- input
LRESULT Player::OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    if (!scene_ || !started_) return 0;
    // The halves are signed: 0xFFFF means -1, as happens when a captured mouse leaves the window
    // to the left.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // Wheel messages carry screen coordinates, unlike the other mouse messages.
    if (message == WM_MOUSEWHEEL) {
        HWND window = m_hWnd;
        if (m_bWndLess && m_spInPlaceSite) m_spInPlaceSite->GetWindow(&window);
        ::ScreenToClient(window, &point);
    }
    // Without a window the coordinates are the container's, so the player's own position is taken
    // off.
    if (m_bWndLess) {
        point.x -= m_rcPos.left;
        point.y -= m_rcPos.top;
    }
    POINT moviePoint{};
    // Moves and the release of the left button are passed on even outside the picture, so a drag
    // can end there; the scene then gets the point 0, 0.
    if (!MoviePoint(point, &moviePoint) && message != WM_LBUTTONUP && message != WM_MOUSEMOVE) return 0;
    SceneCall call(this, &sceneCalls_, &retired_);
    handled = scene_->Mouse(message, moviePoint, wParam) ? TRUE : FALSE;
    return 0;
}

LRESULT Player::OnKey(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    if (!scene_ || !started_) return 0;
    SceneCall call(this, &sceneCalls_, &retired_);
    handled = scene_->Key(message, wParam, lParam) ? TRUE : FALSE;
    return 0;
}

LRESULT Player::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
    // With no cursor chosen the message stays unhandled and default handling picks one.
    handled = cursor_ != nullptr;
    if (cursor_) ::SetCursor(cursor_);
    return handled ? TRUE : FALSE;
}

// ---- IDispatch
std::span<const quillo::com::DispMember> Player::Members() const {
    // These numbers must match the cases in InvokeMember; a name added here without a case there
    // is found but cannot be invoked.
    static const quillo::com::DispMember members[] = {
        {L"ReadyState", -525}, {L"WMode", 1},     {L"Scale", 2},        {L"BackgroundColor", 3},
        {L"EmbedMovie", 4},    {L"Movie", 5},     {L"LoadMovie", 6},    {L"Play", 7},
        {L"Stop", 8},          {L"CallFunction", 9}, {L"SetReturnValue", 10}};
    return members;
}

HRESULT Player::InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    auto answerText = [&](HRESULT (Player::*get)(BSTR*)) -> HRESULT {
        // Without a place for the result no string is made, since nobody would free it.
        if (!result) return S_OK;
        result->vt = VT_BSTR;
        return (this->*get)(&result->bstrVal);
    };
    auto argText = [&](UINT index, CComBSTR& out) -> HRESULT {
        std::wstring text;
        const HRESULT hr = args.GetText(index, &text);
        if (SUCCEEDED(hr)) out = CComBSTR(text);
        return hr;
    };
    HRESULT hr = S_OK;
    switch (member) {
        case -525:
            // ReadyState is read-only.
            if (put) return DISP_E_MEMBERNOTFOUND;
            if (result) {
                result->vt = VT_I4;
                result->lVal = readyState_;
            }
            return S_OK;
        case 1:
        case 2:
        case 5: {
            auto get = member == 1 ? &Player::get_WMode : member == 2 ? &Player::get_Scale : &Player::get_Movie;
            auto set = member == 1 ? &Player::put_WMode : member == 2 ? &Player::put_Scale : &Player::put_Movie;
            if (!put) return answerText(get);
            CComBSTR text;
            if (FAILED(hr = argText(0, text))) return hr;
            return (this->*set)(text);
        }
        case 3: {
            if (!put) {
                if (result) {
                    result->vt = VT_I4;
                    result->lVal = backgroundColor_;
                }
                return S_OK;
            }
            LONG color = 0;
            if (FAILED(hr = args.GetLong(0, &color))) return hr;
            return put_BackgroundColor(color);
        }
        case 4: {
            if (!put) {
                if (result) {
                    result->vt = VT_BOOL;
                    result->boolVal = embedMovie_ ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            }
            VARIANT_BOOL embed = VARIANT_FALSE;
            if (FAILED(hr = args.GetBool(0, &embed))) return hr;
            return put_EmbedMovie(embed);
        }
        case 6: {
            LONG layer = 0;
            CComBSTR url;
            // Argument indexes follow the declared order, layer before url, and the first failed
            // conversion is what the caller gets back.
            if (FAILED(hr = args.GetLong(0, &layer)) || FAILED(hr = argText(1, url))) return hr;
            return LoadMovie(static_cast<int>(layer), url);
        }
        case 7: return Play();
        case 8: return Stop();
        case 9: {
            CComBSTR request;
            if (FAILED(hr = argText(0, request))) return hr;
            BSTR response = nullptr;
            if (FAILED(hr = CallFunction(request, &response))) return hr;
            if (result) {
                result->vt = VT_BSTR;
                // The result takes over the string; when the caller wants no result it is freed
                // here.
                result->bstrVal = response;
            } else {
                SysFreeString(response);
            }
            return S_OK;
        }
        case 10: {
            CComBSTR value;
            if (FAILED(hr = argText(0, value))) return hr;
            return SetReturnValue(value);
        }
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace qflash
