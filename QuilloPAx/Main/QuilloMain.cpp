#include "QuilloPAx/Main/QuilloMain.h"

#include <string>

#include "QuilloPAx/Main/GCallBackAdapter.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

// The SysMsg document of a pushed system message; the log's copy shows "***" for the address, which may carry
// the user's credential.
std::wstring SysMsgDocument(const _ZqSystemMessageArgs& m, bool maskUrl) {
    auto text = [](const wchar_t* value) { return value ? std::wstring(value) : std::wstring(); };
    CXmlDoc doc;
    doc.AddElem(L"SysMsg");
    doc.AddChildElem(L"Id", text(m.id).c_str());
    doc.AddChildElem(L"Type", std::to_wstring(m.type).c_str());
    doc.AddChildElem(L"Content", text(m.content).c_str());
    doc.AddChildElem(L"MsgUrl", maskUrl ? L"***" : text(m.link).c_str());
    doc.AddChildElem(L"MiniShow", std::to_wstring(m.mini).c_str());
    doc.AddChildElem(L"AutoShow", std::to_wstring(m.autoShow).c_str());
    doc.AddChildElem(L"Height", std::to_wstring(m.secondSize).c_str());
    doc.AddChildElem(L"Width", std::to_wstring(m.firstSize).c_str());
    return doc.GetDoc();
}

}  // namespace

CQuilloMain::CQuilloMain()
    : m_eventHandlers(GCallBackAdapter::SessionHandlers()), m_groupHandlers(GCallBackAdapter::PGroupHandlers()) {}

CQuilloMain::~CQuilloMain() = default;

IQuilloMainEventsProxy& CQuilloMain::GetEventsProxy() {
    static CNullEventsProxy none;
    return m_eventsProxy ? *m_eventsProxy : none;
}

void CQuilloMain::OnSystemMessage(const _ZqSystemMessageArgs* message) {
    ZQLOG_MESSAGE(L"%ls", SysMsgDocument(*message, true));
    GetEventsProxy().Fire_OnComSystemMsg(SysMsgDocument(*message, false).c_str());
}
