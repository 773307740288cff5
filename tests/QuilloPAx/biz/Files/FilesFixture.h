// The fixture of the chat-file tests: the chat world of the chat tests, a private folder for received files (the
// profile's "Settings"/"FileTransferPath"), message boxes recorded and answered, the standard file dialogs
// answered, and helpers that raise the core's file-transfer events as the callback adapter does.
#pragma once

#include <commdlg.h>
#include <qwin32files.h>
#include <qwin32ui.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"
#include "QuilloPAx/biz/Settings/FileTransferPath.h"
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

namespace quillo::test {

namespace fs = std::filesystem;

class FilesTest : public ChatTest {
protected:
    struct Box {
        std::wstring text, caption;
    };

    void SetUp() override {
        ChatTest::SetUp();
        files = dir / "received";
        sources = dir / "sources";
        fs::create_directories(sources);
        Settings::SetFileTransferPath(files.wstring());
        qquilloui::SetModalHook([this](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            if (layout.find(L"msgbox") == std::wstring::npos) return;
            wchar_t caption[128] = {};
            GetWindowTextW(w->get_hwnd(), caption, 128);
            boxes.push_back({w->get_root()->find_child(4)->get_text(), caption});
            const int button = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            w->get_root()->find_child(button == 1 ? 2 : 3)->get_event_source()->fire(ns_quillo_ui::kEventCommand,
                                                                                    button == 1 ? 2 : 3, 0);
        });
    }
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        qwin32::SetStandardDialogHandler(nullptr);
        qwin32::SetDiskFreeSource(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        ChatTest::TearDown();
    }

    // A file of that size (sparse past its first bytes).
    fs::path Source(const std::string& name, uintmax_t size) {
        const fs::path path = sources / name;
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(std::min<uintmax_t>(size, 16)), 'q');
        fs::resize_file(path, size);
        return path;
    }
    // The open and save dialogs answer with the path (empty: cancelled) and record their requests.
    void AnswerDialogs(const fs::path& path) {
        qwin32::SetStandardDialogHandler([this, path](const qwin32::StandardDialogRequest& request) {
            dialogs.push_back(request);
            qwin32::StandardDialogAnswer answer;
            answer.accepted = !path.empty();
            if (answer.accepted) answer.paths.push_back(path.wstring());
            return answer;
        });
    }

    // The core's file-transfer event, as the callback adapter hands it on.
    static void Event(const std::wstring& id, int32_t dialog, int32_t kind, int32_t peer = 0) {
        MsgMgr::Notify(FILE_TRANSFER_MSG, MsgValue::FileTransfer(id.c_str(), dialog, peer, kind, 0), false);
    }
    // A peer's offer raised in the contact's dialog: its id.
    std::wstring Offer(int32_t contact, const std::wstring& name, uint64_t size) {
        const int32_t dialog = DialogWith(contact);
        const std::wstring id = core.Offer(dialog, name, size);
        Event(id, dialog, kFtOffered, contact);
        return id;
    }
    int32_t DialogWith(int32_t contact) {
        for (const auto& [id, conversation] : core.conversations)
            if (conversation.contacts == std::vector<int32_t>{contact}) return conversation.dialog;
        return core.OpenIncoming({contact});
    }
    // A chat with Zhang and Li, both reported in its dialog.
    std::shared_ptr<Biz::CConversation> OpenMultiParty() {
        auto chat = controller->OpenMultiChatDialog({kZhang, kLi}, false);
        if (chat) Participant(PARTICIPANT_ENTERED_MSG, chat->GetCurrentDialog(), kLi);
        return chat;
    }
    std::shared_ptr<CFileTransferManager> Files(const std::shared_ptr<Biz::CConversation>& c) {
        return c->GetFileTransferManager();
    }
    std::shared_ptr<CFileTransferItem> Item(const std::shared_ptr<Biz::CConversation>& c, const std::wstring& id) {
        return Files(c)->Find(id);
    }
    std::wstring LastTransferId() const { return L"ft-" + std::to_wstring(core.nextTransfer - 1); }
    std::wstring Output(const std::shared_ptr<Biz::CConversation>& c) { return Text(Page(c).output_editor()); }

    std::vector<Box> boxes;
    std::vector<int> answers;  // 1 OK, 2 Cancel, in order; OK when none is left
    std::vector<qwin32::StandardDialogRequest> dialogs;
    fs::path files, sources;
};

}  // namespace quillo::test
