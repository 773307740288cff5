// Voice-chat invitations on the fake core, offscreen: the core's participants and state events for any
// conversation (counts from negative to past the most read, any ids, repeated reports), the user's accept and
// refuse, windows closed, and contact-info completions arriving late or for windows gone. No crash or leak, every
// window answered at most once, and every record the core hands out freed once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <quilloui.h>
#include <qwin32ui.h>

#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/Ivr/IvrHandler.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/OffscreenClientUi.h"
#include "fuzz/QuilloPAx/FuzzInput.h"
#include "fuzz/QuilloPAx/FuzzUi.h"

namespace {

using quillo::fuzz::Check;
using quillo::fuzz::Pump;
using quillo::test::FakeZqCore;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo::test::StartOffscreenClientUi("fuzz_quillo_ivr", QUILLOPAX_INSTALL_DIR);
    quillo::fuzz::FuzzInput in(data, size);
    static const int32_t kContacts[] = {101, 102, 103, 104, 999, 0, -1};
    auto contact = [&] { return kContacts[in.Byte() % (sizeof kContacts / sizeof *kContacts)]; };
    {
        FakeZqCore core;
        quillo::test::FakeCoreLink link;
        quillo::test::FillChatCore(core, link);
        CreateImages();
        ivr::CIvrHandler& handler = ivr::CIvrHandler::Instance();
        std::vector<int32_t> conversations{0};
        auto conversation = [&] { return conversations[in.Byte() % conversations.size()]; };
        int32_t ids[ivr::CIvrHandler::kMaxParticipants];
        std::map<int32_t, size_t> windows;  // windows made per voice chat
        while (in.More()) {
            switch (in.Byte() % 7) {
            case 0: {
                std::vector<int32_t> with;
                for (int n = 1 + in.Byte() % 4; n > 0; --n) with.push_back(contact());
                conversations.push_back(core.OpenIvrIncoming(with));
                break;
            }
            case 1: {
                // The core's count may be negative or larger than the ids read (at most the handler's limit).
                for (int32_t& id : ids) id = contact();
                const int32_t count = static_cast<int32_t>(in.Byte() % 80) - 8;
                const int32_t which = conversation();
                const bool shown = handler.FindWindow(which) != nullptr;
                handler.OnIvrParticipants(1, _ZqIvrParticipantsArgs{which, in.Byte() % 8 ? ids : nullptr, count});
                if (!shown && handler.FindWindow(which)) ++windows[which];
                break;
            }
            case 2:
                handler.OnIvrDialogChanged(1, _ZqIvrDialogArgs{static_cast<int32_t>(in.Word()), contact(),
                                                               static_cast<int32_t>(in.Byte() % 8) - 1});
                break;
            case 3:
            case 4:
                // The window's accept or refuse button.
                if (ivr::CIvrFrmImpl* window = handler.FindWindow(conversation()))
                    if (ns_quillo_ui::icontrol* button =
                            window->control(in.Byte() % 2 ? ivr_page::kAccept : ivr_page::kRefuse))
                        button->get_event_source()->fire(ns_quillo_ui::kEventCommand, button->get_id(), 0);
                break;
            case 5: core.CompleteAsync(L"ZqGetContactInfo", in.Byte() % 2 ? 0 : -1); break;
            default:
                if (ivr::CIvrFrmImpl* window = handler.FindWindow(conversation())) window->destroy();
                Pump();
                break;
            }
        }
        handler.Clear();
        while (core.CompleteAsync(L"ZqGetContactInfo", 0)) {
        }
        Pump();
        Check(handler.WindowCount() == 0);
        // Each window answers once at the most.
        for (int32_t id : conversations) {
            const std::wstring tail = L"(1, " + std::to_wstring(id) + L")";
            Check(core.Count(L"ZqAcceptIvrInvite" + tail) + core.Count(L"ZqCloseIvrConversation" + tail) <= windows[id]);
        }
        CContactController::Instance().Clear();
        DestroyImages();
        Pump();
        Check(core.liveRecords == 0 && core.badFrees == 0);
    }
    return 0;
}
