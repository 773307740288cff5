// The chats' file transfers on the fake core, offscreen: offers, the core's events of every kind (any id, dialog
// and order) through the conversations to their file-transfer managers, the transfer descriptions the core answers
// changing under them (any name, size, preview bytes and progress), the user's receive, cancel and save-as commands,
// files sent, and chats closed meanwhile. No crash or leak, no box left waiting, received files only inside the
// folder, and every record the core hands out freed once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <unistd.h>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"
#include "QuilloPAx/biz/Settings/FileTransferPath.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/OffscreenClientUi.h"
#include "fuzz/QuilloPAx/FuzzInput.h"
#include "fuzz/QuilloPAx/FuzzUi.h"

namespace {

using quillo::fuzz::Check;
using quillo::fuzz::Pump;

namespace fs = std::filesystem;
using quillo::test::FakeZqCore;

// Sets up the process on the first call: the offscreen UI, a folder named by process id so that
// parallel fuzzers do not share it, the file to send, and the dialog hooks. Later calls return the
// same path, so the folder and its contents carry over between inputs.
const fs::path& Folder() {
    static const fs::path folder = [] {
        quillo::test::StartOffscreenClientUi("fuzz_quillo_file_transfer", QUILLOPAX_INSTALL_DIR);
        const fs::path f = fs::temp_directory_path() / ("fuzz-files-" + std::to_string(::getpid()));
        fs::create_directories(f / "in");
        std::ofstream(f / "send.txt") << "some bytes";
        // Boxes answer at random; file dialogs are cancelled.
        qquilloui::SetModalHook([](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            // Layouts other than message boxes are left alone; the hook sees each layout passed to
            // it and picks by name.
            if (layout.find(L"msgbox") == std::wstring::npos) return;
            // The choice comes from std::rand and uses up no input byte.
            const int button = std::rand() % 2 ? 2 : 3;
            if (auto* c = w->get_root()->find_child(button)) c->get_event_source()->fire(ns_quillo_ui::kEventCommand, button, 0);
        });
        qwin32::SetStandardDialogHandler([](const qwin32::StandardDialogRequest&) { return qwin32::StandardDialogAnswer{}; });
        return f;
    }();
    return folder;
}

}  // namespace

// Decodes the input as a list of commands, one per loop turn. The nested blocks fix the teardown
// order: the controller and its conversations go first, then the process-wide objects are cleared,
// and the core is still alive when its record counts are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = Folder();
    quillo::fuzz::FuzzInput in(data, size);
    static const int32_t kContacts[] = {101, 102, 103, 999};
    auto contact = [&] { return kContacts[in.Byte() % (sizeof kContacts / sizeof *kContacts)]; };
    {
        FakeZqCore core;
        quillo::test::FakeCoreLink link;
        quillo::test::FillChatCore(core, link);
        CreateImages();
        Settings::SetFileTransferPath((folder / "in").wstring());
        {
            Biz::CConversationController controller;
            MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
            // Both lists start with one entry, so the modulo below never divides by zero and
            // events can be sent before there is a chat or an offer. Entries are not removed, so
            // later events can name chats that have since closed.
            std::vector<int32_t> dialogs{0};
            std::vector<std::wstring> ids{L""};
            auto dialog = [&] { return dialogs[in.Byte() % dialogs.size()]; };
            auto id = [&] { return ids[in.Byte() % ids.size()]; };
            // Asks each conversation's manager for one picked id and returns the first match, or
            // null, in which case the command does nothing. The shared_ptr keeps the item alive
            // during the command even if its manager lets go of it.
            auto anyItem = [&]() -> std::shared_ptr<CFileTransferItem> {
                const std::wstring which = id();
                for (const auto& chat : controller.Conversations())
                    if (auto item = chat->GetFileTransferManager()->Find(which)) return item;
                return nullptr;
            };
            while (in.More()) {
                switch (in.Byte() % 9) {
                case 0: dialogs.push_back(core.OpenIncoming({contact()})); break;
                case 1: {
                    // About three offers in four carry no preview; the others carry up to 255
                    // bytes.
                    std::vector<uint8_t> preview(in.Byte() % 4 == 0 ? in.Byte() : 0);
                    for (uint8_t& b : preview) b = in.Byte();
                    ids.push_back(core.Offer(dialog(), in.MixedText(40, true), in.Word() | uint64_t{in.Word()} << 32,
                                             preview));
                    break;
                }
                case 2:
                    // The id, dialog and contact are picked independently, so an event may pair a
                    // transfer with the wrong chat. id() returns a copy, whose c_str() stays valid
                    // until this whole statement ends, and so throughout the Notify call.
                    MsgMgr::Notify(FILE_TRANSFER_MSG,
                                   MsgValue::FileTransfer(id().c_str(), dialog(), contact(), in.Byte() % 8, in.Byte()),
                                   false);
                    break;
                case 3: {
                    // The description the core answers changes.
                    auto found = core.fileTransfers.find(id());
                    // Some ids have no description in the core; for those nothing changes.
                    if (found == core.fileTransfers.end()) break;
                    found->second.fileName = in.MixedText(40, true);
                    found->second.size = in.Word();
                    // Progress either jumps to any 32-bit value or grows by up to 255, and is not
                    // held to the size: with progress 100 and a new size of 50, adding 20 gives
                    // 120. No event is sent here, so the change is silent.
                    found->second.progress = in.Byte() % 2 ? in.Word() : found->second.progress + in.Byte();
                    break;
                }
                case 4:
                    if (auto item = anyItem()) item->Receive();
                    break;
                case 5:
                    if (auto item = anyItem()) item->CancelTransfer();
                    break;
                case 6:
                    if (auto item = anyItem()) item->SaveAs();
                    break;
                case 7:
                    // Opening may give no chat, or a chat without a dialog; both are checked
                    // before the file is sent.
                    if (auto chat = controller.OpenChatDialog(contact(), false, false, true, L"");
                        chat && chat->GetChatDialog())
                        chat->GetChatDialog()->OpenFileTransfer((folder / "send.txt").wstring());
                    break;
                default:
                    // The check for an empty list also keeps the modulo below from dividing by
                    // zero.
                    if (!controller.Conversations().empty())
                        controller.Conversations()[in.Byte() % controller.Conversations().size()]->CloseWindow();
                    // Runs even when no chat was closed. The loop turns the queue at no other
                    // point, so messages posted by several commands can pile up and arrive
                    // together.
                    Pump();
                    break;
                }
                // Done after each command, when the command's own pointers to a chat or item are
                // gone.
                controller.ReleaseClosed();
            }
            // Close and pump while the controller still exists, so that messages posted by the
            // closing windows are handled before it is destroyed.
            controller.CloseAllDialog();
            Pump();
        }
        // These objects outlast the run, so they are reset here; what they hold would otherwise
        // reach the next input and could keep core records alive past the count below.
        ChatHost::Get() = ChatHost();
        CContactController::Instance().Clear();
        DestroyImages();
        Pump();
        // Counted only after everything above is torn down: a live record left now is a leak, and
        // badFrees must have stayed at zero.
        Check(core.liveRecords == 0 && core.badFrees == 0);
        // Only the folder's own content: nothing was written or moved outside it.
        for (const auto& entry : fs::directory_iterator(folder))
            Check(entry.path().filename() == "in" || entry.path().filename() == "send.txt");
    }
    return 0;
}
