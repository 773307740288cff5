/*
 * Turns a notice into an XML document fired at the container, and routes the user's action back to
 * the slots registered for it. The window type is the only link between the two directions: it is
 * written into the document and later selects the signal in the map. Actions arrive only after the
 * constructor has subscribed to the notification. The picture counter is shared by the whole
 * process.
 */
#include "QuilloPAx/Main/LadderWindowController.h"

#include <gdiplus.h>

#include <boost/tuple/tuple.hpp>

#include <cwchar>
#include <vector>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

// Numbers the saved images of the process: 1 to 99, then 0, 1, ... over the older files.
int g_imageCounter = 0;

// GDI+ saves by encoder CLSID, so this searches the installed encoders by MIME type. The output is
// written only on a match.
bool BmpEncoder(CLSID* clsid) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    // The size is in bytes and also covers the strings the entries point to, so count times the
    // structure size would be too small.
    std::vector<unsigned char> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (encoders[i].MimeType && std::wcscmp(encoders[i].MimeType, L"image/bmp") == 0) {
            *clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

}  // namespace

CLadderWindowController::CLadderWindowController() : m_imageFolder(Util::GetTempFolder() + L"/DuzavizUze/") {
    // Saving an image does not create folders, so the directory has to exist before the first
    // notice.
    Util::CreateDirectoryRecursive(m_imageFolder);
    // The lambda captures this; the scoped connection, declared last and so destroyed first, cuts
    // it off before the signal map goes.
    m_action = MsgMgr::Connect(
        LADDER_WINDOW_ACTION_MSG, [this](unsigned long id, boost::any value) { OnActionMessage(id, std::move(value)); },
        -1);
}

void CLadderWindowController::PopupLadderWindow(LadderWndType type, const std::wstring& info,
                                                const std::wstring& title,
                                                const std::shared_ptr<Gdiplus::Image>& image,
                                                const std::wstring& eventValue) {
    CXmlDoc doc;
    doc.AddElem(L"LadderWindow");
    doc.IntoElem();
    doc.AddElem(L"LadderWndType", type);
    doc.AddElem(L"Title", title.c_str());
    doc.AddElem(L"Info", info.c_str());
    std::wstring path;
    if (image) {
        ++g_imageCounter;
        // The 205th picture goes to 5.bmp and replaces the 105th, so a path sent earlier can come
        // to show a newer picture.
        path = m_imageFolder + std::to_wstring(g_imageCounter % 100) + L".bmp";
        CLSID bmp{};
        // A picture that was not saved is not named: the file may hold an older notice's picture.
        if (!BmpEncoder(&bmp) || image->Save(path.c_str(), &bmp) != Gdiplus::Ok) {
            ZQLOG_WARNING(L"Notice picture not saved: %ls", path);
            path.clear();
        }
    }
    // Written even without a picture, as an empty element.
    doc.AddElem(L"ImagePath", path.c_str());
    doc.AddElem(L"EventVaule", eventValue.c_str());
    doc.OutOfElem();
    const std::wstring text = doc.GetDoc();
    ZQLOG_MESSAGE(L"%ls", text);
    CQuilloMain::Instance().GetEventsProxy().Fire_OnPopupLadderWindow(text.c_str());
}

boost::signals2::connection CLadderWindowController::Connect(LadderWndType type, const ActionSignal::slot_type& slot) {
    // The reference points into the map, where a new type starts as a null pointer that the next
    // line fills.
    std::shared_ptr<ActionSignal>& signal = m_signals[type];
    if (!signal) signal = std::make_shared<ActionSignal>();
    // The caller gets a plain connection: dropping it leaves the slot connected, so a slot tied to
    // an object must be disconnected explicitly.
    return signal->connect(slot, boost::signals2::at_back);
}

void CLadderWindowController::OnLadderAction(LadderWndType type, const std::wstring& value) {
    auto it = m_signals.find(type);
    if (it == m_signals.end()) return;
    // This copy keeps the signal alive while its slots run, whatever they do to the map.
    std::shared_ptr<ActionSignal> signal = it->second;
    (*signal)(type, value);
}

void CLadderWindowController::OnActionMessage(unsigned long, boost::any value) {
    // The cast throws unless the value holds exactly this boost tuple type; a std::tuple would not
    // match.
    const auto action = boost::any_cast<boost::tuple<int, std::wstring>>(value);
    OnLadderAction(action.get<0>(), action.get<1>());
}
