// Drives the chats through their controller on the fake core, offscreen: arbitrary received messages, send
// failures, auto-replies and participant changes (any dialog, sender, content and content type), the user opening,
// typing into, sending from and closing chats, and the core's answers changing under them (send and open results,
// history and SMS completions, presence). No crash or leak, every record the core hands out freed once, and every
// message event to the container a well-formed "ComMessage" document with its item's attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <quilloui.h>
#include <qwin32ui.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/OffscreenClientUi.h"
#include "fuzz/QuilloPAx/FuzzInput.h"
#include "fuzz/QuilloPAx/FuzzUi.h"

namespace {

using quillo::fuzz::Check;
using quillo::fuzz::Pump;
using quillo::test::FakeZqCore;

class Input : public quillo::fuzz::FuzzInput {
public:
    using FuzzInput::FuzzInput;
    // Markup pieces, emoticon shortcuts, XML specials, CJK and any other BMP character.
    std::wstring Text() {
        static const wchar_t* const kPieces[] = {L"<Font Face=\"宋体\" Color=\"#FF0000\" Bold=\"1\">", L"</Font>",
                                                 L":)", L":D", L"<", L">", L"&", L"\"", L"\r\n", L"<Font",
                                                 L"http://a.b/c", L" "};
        std::wstring text;
        // Joins 0 to 7 parts, so the empty text is a regular case.
        for (size_t n = Byte() % 8; n > 0; --n) {
            const uint8_t kind = Byte();
            const uint32_t low = Byte() | Byte() << 8;
            // The first byte picks the kind of part and the next two its value. Kinds 0 to 63 take
            // a whole piece: with 12 pieces, a value of 25 picks index 1, the closing Font tag.
            if (kind < 64) text += kPieces[low % (sizeof kPieces / sizeof *kPieces)];
            else if (kind < 128) text.push_back(static_cast<wchar_t>(low % 128));
            else if (kind < 224) text.push_back(static_cast<wchar_t>(0x4E00 + low % 0x5200));
            else text.push_back(static_cast<wchar_t>(low == 0 ? 1 : low));
        }
        return text;
    }
};

void EnsureUi() {
    quillo::test::StartOffscreenClientUi("fuzz_quillo_chat", QUILLOPAX_INSTALL_DIR);
}

// A message event as the container parses it: one "ComMessage" with one "Item" carrying every attribute.
void CheckComMessage(const std::wstring& document) {
    CXmlDoc xml;
    Check(xml.SetDoc(document));
    Check(xml.FindElem(L"ComMessage"));
    Check(xml.IntoElem());
    Check(xml.FindElem(L"Item"));
    // Looks in the raw text for a space, the name and an opening quote, so a longer name that
    // merely ends the same way does not match. An empty value passes; only a missing attribute
    // fails.
    for (const wchar_t* name : {L"QuilloID", L"UserID", L"Name", L"ChatFlag", L"Content", L"MultiChatIndentify",
                                L"HaveLadderWnd", L"IsPlayMusic", L"MsgType"})
        Check(document.find(std::wstring(L" ") + name + L"=\"") != std::wstring::npos);
    const std::wstring flag = xml.GetAttrib(L"ChatFlag");
    Check(flag == L"1" || flag == L"3");
    // A further search must find nothing, so a document with a second item fails.
    Check(!xml.FindElem(L"Item"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureUi();
    Input in(data, size);
    static const int32_t kContacts[] = {101, 102, 103, 104, 105, 107, 999, 0};
    // Uses up one input byte for each pick: byte 9 gives 9 % 8 = 1, contact 102. Repeated picks
    // may return the same contact.
    auto contact = [&] { return kContacts[in.Byte() % (sizeof kContacts / sizeof *kContacts)]; };
    {
        // The core and the link are declared before the controller's scope, so they outlive it and
        // can still serve calls made while it is being destroyed.
        FakeZqCore core;
        quillo::test::FakeCoreLink link;
        quillo::test::FillChatCore(core, link);
        CreateImages();
        std::vector<std::wstring> documents;
        // The handler holds a reference to the local list while ChatHost is reached through a
        // global accessor, so it must be removed before the list goes out of scope.
        ChatHost::Get().comNormalMsg = [&](const std::wstring& document) { documents.push_back(document); };
        {
            Biz::CConversationController controller;
            MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
            // Starts with dialog 0, so the list is never empty and the remainder below never
            // divides by zero.
            std::vector<int32_t> dialogs{0};
            auto dialog = [&] { return dialogs[in.Byte() % dialogs.size()]; };
            auto anyChat = [&]() -> std::shared_ptr<Biz::CConversation> {
                const auto& all = controller.Conversations();
                // Gives null while there are no chats, so callers must test the result. Returning
                // a shared pointer keeps the chat alive while an event works on it, even if the
                // controller drops it meanwhile.
                return all.empty() ? nullptr : all[in.Byte() % all.size()];
            };
            while (in.More()) {
                switch (in.Byte() % 14) {
                case 0: {
                    std::vector<int32_t> with;
                    for (int n = 1 + in.Byte() % 3; n > 0; --n) with.push_back(contact());
                    // The new dialog joins the list, so later events can address it as well as
                    // dialog 0.
                    dialogs.push_back(core.OpenIncoming(with));
                    break;
                }
                case 1: {
                    _ZqDateTime time{};
                    // Hour and minute take any byte, so times such as 200:255 reach the chat.
                    time.hour = in.Byte();
                    time.minute = in.Byte();
                    MsgMgr::Notify(MESSAGE_RECEIVED_MSG,
                                   MsgValue::MessageReceived(dialog(), time, contact(), in.Text(), in.Byte() % 4),
                                   false);
                    break;
                }
                case 2:
                    MsgMgr::Notify(MESSAGE_SEND_FAILED_MSG,
                                   MsgValue::MessageSendFailed(dialog(), _ZqDateTime{}, in.Text(), contact(),
                                                               in.Text(), in.Byte() % 3),
                                   false);
                    break;
                case 3:
                    MsgMgr::Notify(DIALOG_MESSAGE_NOTICE_MSG,
                                   MsgValue::DialogMessageNotice(dialog(), _ZqDateTime{}, in.Text()), false);
                    break;
                case 4:
                    MsgMgr::Notify(in.Byte() % 2 ? PARTICIPANT_ENTERED_MSG : PARTICIPANT_LEFT_MSG,
                                   MsgValue::ParticipantChanged{dialog(), contact()}, false);
                    break;
                case 5: controller.OpenChatDialog(contact(), in.Byte() % 2, false, in.Byte() % 2, in.Text()); break;
                case 6:
                    // A chat may have no dialog, and then nothing is typed or sent. The text is
                    // set before sending so that the send has fresh input to work on.
                    if (auto chat = anyChat(); chat && chat->GetChatDialog()) {
                        chat->SetInputText(in.Text());
                        chat->GetChatDialog()->SendIMText(in.Byte() % 2, in.Byte() % 2);
                    }
                    break;
                case 7:
                    if (auto chat = anyChat()) chat->CloseWindow();
                    break;
                case 8: {
                    static const char* const kResults[] = {"ZqSendImMessage", "ZqSendSmsMessage",
                                                           "ZqOpenConversation", "ZqQueryCurrentDialog"};
                    // Sets the result of one core call to -1, 0 or 1, which changes how later
                    // sends and opens end.
                    core.SetResult(kResults[in.Byte() % 4], in.Byte() % 3 - 1);
                    core.showLatest = in.Byte() % 2;
                    break;
                }
                case 9:
                    core.CompleteHistory();
                    core.CompleteSms(in.Byte() % 2 - 1);
                    break;
                case 10:
                    // The cast comes before the remainder, so a negative value keeps its sign:
                    // -901 becomes -1. No event is sent, so the change shows only when the
                    // presence is next read.
                    if (auto* record = core.FindContact(contact())) record->presence = static_cast<int32_t>(in.Word()) % 900;
                    break;
                case 11:
                    MsgMgr::Notify(in.Byte() % 2 ? LOGOUT_MSG : LOGIN_SUCCESS_MSG, boost::any(), false);
                    break;
                case 12: {
                    // Both picks may be the same contact, so a group chat with a duplicate
                    // participant is tried too.
                    std::vector<int32_t> with{contact(), contact()};
                    controller.OpenMultiChatDialog(with, false);
                    break;
                }
                default: Pump(); break;
                }
                // Runs after every event, so closed chats are released between events and not
                // while one is being handled.
                controller.ReleaseClosed();
            }
            // Chats are closed and pending work is pumped while the controller still exists, as
            // leaving this scope destroys it.
            controller.CloseAllDialog();
            Pump();
        }
        for (const std::wstring& document : documents) CheckComMessage(document);
        // Replaces the host with a fresh one, dropping the handler that refers to the local list,
        // so nothing carries over into the next input.
        ChatHost::Get() = ChatHost();
        CContactController::Instance().Clear();
        DestroyImages();
        Pump();
        // Comes last, once the controller, contacts and images have let go of their data, while
        // the core is still there to be asked: a record still held or a wrong free fails the run.
        Check(core.liveRecords == 0 && core.badFrees == 0);
    }
    return 0;
}
