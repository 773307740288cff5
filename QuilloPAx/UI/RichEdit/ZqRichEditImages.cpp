// The pictures an editor embeds: each one an animated image control object tied to its picture by a key, and their
// animation. An animated picture steps at its own frame delays while it is in view; one timer is armed for the
// earliest due picture in view and none runs while the editor is hidden, minimised or shows nothing animated.
#include <ole2.h>

#include <GifviewCtl.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "PictureClass.h"
#include "ZqRichEdit.h"

namespace {

template <class T>
void ReleaseIf(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The screen's pixels per inch, read once: a screen device context is costly to get for every emoticon.
SIZEL PixelsToHimetric(LONG cx, LONG cy) {
    static const SIZE dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const SIZE read{::GetDeviceCaps(screen, LOGPIXELSX), ::GetDeviceCaps(screen, LOGPIXELSY)};
        ::ReleaseDC(nullptr, screen);
        return read;
    }();
    return SIZEL{::MulDiv(cx, 2540, dpi.cx), ::MulDiv(cy, 2540, dpi.cy)};
}

// The install path of an emoticon's picture file, remembered per install folder once the file is found there:
// resolving looks at each folder of the path, which thousands of emoticons in a transcript would repeat.
std::wstring FaceFilePath(const std::wstring& file) {
    static auto* found = new std::unordered_map<std::wstring, std::wstring>();
    static auto* install = new std::wstring();
    const std::wstring folder = Util::GetInstallPath();
    if (folder != *install) {
        found->clear();
        *install = folder;
    }
    if (const auto it = found->find(file); it != found->end()) return it->second;
    std::wstring path = Util::ResolveInstallPath(L"face/CartoonFace/" + file);
    std::error_code error;
    if (std::filesystem::is_regular_file(Util::ToFsPath(path), error)) found->emplace(file, path);
    return path;
}

// The factory held over one editor's redrawing pause.
struct HeldClass {
    const CZqRichEdit* editor = nullptr;
    IClassFactory* factory = nullptr;
};
HeldClass& Held() {
    static HeldClass held;
    return held;
}

}  // namespace

HRESULT RichEditPictures::CreatePictureControl(const CZqRichEdit* editor, bool paused, REFIID iid, void** object) {
    HeldClass& held = Held();
    if (paused && held.factory && held.editor == editor) return held.factory->CreateInstance(nullptr, iid, object);
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(kGifviewProgId, &clsid);
    if (FAILED(hr)) return hr;
    if (!paused || held.factory) return ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
    IClassFactory* factory = nullptr;
    hr = ::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr) return FAILED(hr) ? hr : E_FAIL;
    held = HeldClass{editor, factory};
    return factory->CreateInstance(nullptr, iid, object);
}

void RichEditPictures::EndPause(const CZqRichEdit* editor) {
    HeldClass& held = Held();
    if (held.editor != editor || held.factory == nullptr) return;
    IClassFactory* factory = held.factory;
    held = HeldClass{};
    factory->Release();
}

namespace {

struct PlanState {
    int holds = 0;
    bool pending = false;
};
std::unordered_map<const CZqRichEdit*, PlanState>& Plans() {
    static auto* plans = new std::unordered_map<const CZqRichEdit*, PlanState>();
    return *plans;
}

}  // namespace

RichEditPictures::PlanHold::PlanHold(CZqRichEdit& editor) : m_editor(editor) { ++Plans()[&editor].holds; }

RichEditPictures::PlanHold::~PlanHold() {
    const auto found = Plans().find(&m_editor);
    if (--found->second.holds > 0) return;
    const bool pending = found->second.pending;
    Plans().erase(found);
    if (pending) m_editor.ScheduleAnimation();
}

bool RichEditPictures::DeferPlan(const CZqRichEdit* editor) {
    const auto found = Plans().find(editor);
    if (found == Plans().end()) return false;
    found->second.pending = true;
    return true;
}

CImageMgr* CZqRichEdit::GetImageMgr(LONG key) const {
    const auto found = m_images.find(key);
    return found == m_images.end() ? nullptr : found->second.image.get();
}

bool CZqRichEdit::InsertImageObject(CImageMgr* picture, LONG key, LONG position, bool sizeToFont) {
    Gdiplus::Image* image = picture ? picture->GetImage() : nullptr;
    if (image == nullptr) return false;

    IGifviewCtl* control = nullptr;
    IOleObject* object = nullptr;
    if (FAILED(RichEditPictures::CreatePictureControl(this, m_redrawPauses > 0, IID_IGifviewCtl,
                                                      reinterpret_cast<void**>(&control))) ||
        control == nullptr || FAILED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        ReleaseIf(control);
        return false;
    }

    const LONG width = static_cast<LONG>(image->GetWidth()), height = static_cast<LONG>(image->GetHeight());
    LONG cx = width, cy = height;
    if (m_kind == kEditInfo || m_kind == kEditNotice || m_kind == kEditTipCard) cx = cy = 15;
    else if (m_kind == kEditShortText) cx = cy = 14;
    if (sizeToFont) {
        CHARFORMAT2W cf;
        GetSelectionCharFormat(cf);
        cx = cy = cf.yHeight / 20 + 5;
    }
    if (height > 20) {
        cx += 2;
        cy += 2;
    }
    SIZEL size = PixelsToHimetric(cx, cy);

    IRichEditOle* ole = nullptr;
    SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    IOleClientSite* site = nullptr;
    if (ole == nullptr || ole->GetClientSite(&site) != S_OK || site == nullptr) {
        ReleaseIf(ole);
        ReleaseIf(object);
        ReleaseIf(control);
        return false;
    }
    REOBJECT info{};
    info.cbStruct = sizeof info;
    info.cp = position < 0 ? REO_CP_SELECTION : position;
    if (FAILED(object->GetUserClassID(&info.clsid))) info.clsid = CLSID{};
    info.poleobj = object;
    info.polesite = site;
    info.sizel = size;
    info.dvaspect = DVASPECT_CONTENT;
    info.dwFlags = REO_BELOWBASELINE;
    info.dwUser = static_cast<DWORD_PTR>(key);
    ::OleSetContainedObject(object, TRUE);
    const HRESULT inserted = ole->InsertObject(&info);
    const bool embedded = inserted == S_OK;
    if (embedded) {
        m_objectKeys[object] = key;
        object->SetExtent(DVASPECT_CONTENT, &size);
        if (Gdiplus::Bitmap* first = picture->NextFrame()) {
            // While redrawing is paused the object gets no window to draw into at once (finding its place would
            // lay the changed paragraph out for every picture): the control paints it when the pause ends.
            const HWND container = m_redrawPauses > 0 ? nullptr : m_hWnd;
            control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(container), reinterpret_cast<LONG_PTR>(first));
        }
        picture->FreeFrame();
    }
    ReleaseIf(site);
    ReleaseIf(ole);
    ReleaseIf(object);
    ReleaseIf(control);
    return embedded;
}

bool CZqRichEdit::InsertKeyedImage(LONG position, std::unique_ptr<CImageMgr> picture, const std::wstring& shortcut,
                                   bool keepSelection, bool sizeToFont) {
    if (!picture || picture->GetImage() == nullptr) return false;
    const LONG key = NextObjectKey();
    CImageMgr* raw = picture.get();
    m_images[key].image = std::move(picture);
    m_shortcuts[key] = ShortcutEntry{key, shortcut};
    if (!keepSelection) SetSel(position, position);
    if (!InsertImageObject(raw, key, -1, sizeToFont)) {
        m_images.erase(key);
        return false;
    }
    if (raw->IsAnimated() && m_redrawPauses == 0) ScheduleAnimation();
    return true;
}

bool CZqRichEdit::InsertEmoticon(LONG position, const std::wstring& imageName, const std::wstring& shortcut,
                                 bool still, bool sizeToFont) {
    auto picture = std::make_unique<CImageMgr>();
    picture->Load(FaceFilePath(imageName + (still ? L".png" : L".gif")));
    return InsertKeyedImage(position, std::move(picture), shortcut, false, sizeToFont);
}

void CZqRichEdit::InsertEmoticonAtSelection(const std::wstring& imageName, const std::wstring& shortcut) {
    CHARRANGE selection{};
    GetSel(selection);
    InsertEmoticon(selection.cpMax, imageName, shortcut, false, false);
}

void CZqRichEdit::RememberObject(IOleObject* object, LONG key, const std::wstring& shortcut) {
    m_objectKeys[object] = key;
    if (!shortcut.empty()) m_shortcuts[key] = ShortcutEntry{key, shortcut};
}

void CZqRichEdit::RemoveImageObject(IOleObject* object) {
    const auto found = m_objectKeys.find(object);
    if (found == m_objectKeys.end()) return;
    m_images.erase(found->second);
    m_objectKeys.erase(found);
}

bool CZqRichEdit::AnimatesObjects() const {
    return m_kind == kEditInput || m_kind == kEditOutput || m_kind == kEditHistory;
}

void CZqRichEdit::AnimateObjects() { StepInView(true); }

void CZqRichEdit::ScheduleAnimation() {
    if (!RichEditPictures::DeferPlan(this)) StepInView(false);
}

// Finds the objects between the first and last visible characters by binary search over their positions, steps
// those that are due (when asked) and arms the timer for the earliest of them. Out of view a picture keeps its
// frame; its plan is made again when it comes back.
void CZqRichEdit::StepInView(bool stepDue) {
    ULONGLONG earliest = 0;
    const bool shown = m_hWnd != nullptr && ::IsWindowVisible(m_hWnd) && !::IsIconic(::GetAncestor(m_hWnd, GA_ROOT));
    IRichEditOle* ole = nullptr;
    if (AnimatesObjects() && shown && !m_images.empty()) SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    if (ole != nullptr) {
        RECT client{};
        GetClientRect(&client);
        POINTL topLeft{client.left, client.top}, bottomRight{client.right - 1, client.bottom - 1};
        const LONG first = static_cast<LONG>(SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&topLeft)));
        const LONG last = static_cast<LONG>(SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&bottomRight)));
        auto positionOf = [&](LONG index) {
            REOBJECT info{};
            info.cbStruct = sizeof info;
            return ole->GetObject(index, &info, REO_GETOBJ_NO_INTERFACES) == S_OK ? info.cp : -1;
        };
        LONG low = 0, high = ole->GetObjectCount();  // the first object at or after `first`
        while (low < high) {
            const LONG middle = low + (high - low) / 2;
            if (positionOf(middle) < first) low = middle + 1;
            else high = middle;
        }
        const ULONGLONG now = ::GetTickCount64();
        const LONG count = ole->GetObjectCount();
        for (LONG index = low; index < count; ++index) {
            REOBJECT info{};
            info.cbStruct = sizeof info;
            if (ole->GetObject(index, &info, REO_GETOBJ_NO_INTERFACES) != S_OK || info.cp > last) break;
            const auto found = m_images.find(static_cast<LONG>(info.dwUser));
            if (found == m_images.end() || !found->second.image->IsAnimated()) continue;
            TEmbeddedImage& embedded = found->second;
            if (embedded.due == 0) embedded.due = now + embedded.image->CurrentDelay();
            if (stepDue && embedded.due <= now) {
                if (ole->GetObject(index, &info, REO_GETOBJ_POLEOBJ) == S_OK && info.poleobj != nullptr) {
                    IGifviewCtl* control = nullptr;
                    Gdiplus::Bitmap* frame = embedded.image->NextFrame();
                    if (frame != nullptr &&
                        SUCCEEDED(info.poleobj->QueryInterface(IID_IGifviewCtl, reinterpret_cast<void**>(&control)))) {
                        control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(m_hWnd),
                                                          reinterpret_cast<LONG_PTR>(frame));
                        control->Release();
                    }
                    embedded.image->FreeFrame();
                    info.poleobj->Release();
                }
                // On time the next step keeps the file's rhythm; after a late tick it counts from now.
                embedded.due += embedded.image->CurrentDelay();
                if (embedded.due <= now) embedded.due = now + embedded.image->CurrentDelay();
            }
            if (earliest == 0 || embedded.due < earliest) earliest = embedded.due;
        }
        ole->Release();
    }
    if (earliest == 0) {
        if (m_timerArmed) KillTimer(kAnimationTimer);
        m_timerArmed = false;
        return;
    }
    const ULONGLONG now = ::GetTickCount64();
    SetTimer(kAnimationTimer, static_cast<UINT>(earliest > now ? earliest - now : 0));
    m_timerArmed = true;
}
