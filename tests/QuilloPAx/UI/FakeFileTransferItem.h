// FakeFileTransferItem: a transfer item for the chat output's file entries. It records each call as "name.Call"
// in a log it may share with other items, and runs onCall inside each call, where a test reports a state to the
// editor as a real item does or lets the item die. The test holds the only owning reference. Header-only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RichEdit/LinkMgr.h"

namespace quillo::test {

class FakeFileTransferItem : public IFileTransferItem {
public:
    FakeFileTransferItem(std::string name, bool sending, std::shared_ptr<std::vector<std::string>> log = nullptr)
        : name(std::move(name)), sending(sending), log(log ? std::move(log) : std::make_shared<std::vector<std::string>>()) {}

    bool IsSending() const override { return sending; }
    bool IsActive() const override { return active; }
    void Receive() override { Call("Receive"); }
    void SaveAs() override { Call("SaveAs"); }
    void CancelTransfer() override { Call("CancelTransfer"); }
    void OpenReceivedFile() override { Call("OpenReceivedFile"); }
    void OpenFileFolder() override { Call("OpenFileFolder"); }

    std::string name;
    bool sending;
    bool active = true;
    std::shared_ptr<std::vector<std::string>> log;
    // Runs inside every call after it was recorded, with the call's name.
    std::function<void(const std::string& call)> onCall;

private:
    void Call(const std::string& call) {
        log->push_back(name + "." + call);
        if (onCall) {
            // Copied: the callable may replace itself or end the item's last owner.
            const auto run = onCall;
            run(call);
        }
    }
};

}  // namespace quillo::test
