// The operator's voice chats ("手机语聊"): the core's two IVR events show an invitation window per IVR
// conversation with the inviter and the other participants, update their states, and the user's answer goes back
// through zqlib's exports (accept, or close when refused or the window is closed unanswered). Windows are found by
// conversation id; a late contact-info completion for a window that has gone does nothing. UI thread only.
#pragma once

#include <zqlib/ZqEvents.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/UI/ivr_page.h"

namespace ivr {

class IIvrFrm {
public:
    virtual ~IIvrFrm() = default;
    virtual void ShowInvitation(int32_t conversation, const std::wstring& callingNumber,
                                const std::vector<IvrParticipant>& participants) = 0;
    virtual void SetStateText(int32_t contact, const std::wstring& text) = 0;
    virtual void SetName(int32_t contact, const std::wstring& text) = 0;
};

class IIvrControler {
public:
    virtual ~IIvrControler() = default;
    virtual void Accept(int32_t conversation) = 0;
    virtual void Refuse(int32_t conversation) = 0;
};

class CIvrHandler;

// One invitation window; answered once, by a button or by closing it.
class CIvrFrmImpl : public ivr_page, public IIvrFrm {
public:
    explicit CIvrFrmImpl(IIvrControler* owner) : m_owner(owner) {}
    void ShowInvitation(int32_t conversation, const std::wstring& callingNumber,
                        const std::vector<IvrParticipant>& participants) override;
    void SetStateText(int32_t contact, const std::wstring& text) override { set_state_text(contact, text); }
    void SetName(int32_t contact, const std::wstring& text) override { set_name(contact, text); }
    // Ends the window without answering (the handler is going).
    void Discard();

protected:
    void on_window_gone() override;
    void on_accept() override { Answer(true); }
    void on_refuse() override { Answer(false); }
    void open_information(int32_t contact) override;

private:
    void Answer(bool accept);

    IIvrControler* const m_owner;
    int32_t m_conversation = 0;
    bool m_answered = false;
};

class CIvrHandler : public IIvrControler {
public:
    // The most participants an event is read for.
    static constexpr int32_t kMaxParticipants = 64;
    // The setting that holds the operator's IVR number, which prefixes the calling number shown.
    static constexpr wchar_t kSection[] = L"Ivr";
    static constexpr wchar_t kServiceNumberKey[] = L"ServiceNumber";

    static CIvrHandler& Instance();
    CIvrHandler() = default;
    ~CIvrHandler() override;
    CIvrHandler(const CIvrHandler&) = delete;
    CIvrHandler& operator=(const CIvrHandler&) = delete;

    void OnIvrDialogChanged(int32_t agent, const _ZqIvrDialogArgs& args);
    void OnIvrParticipants(int32_t agent, const _ZqIvrParticipantsArgs& args);
    void Accept(int32_t conversation) override;
    void Refuse(int32_t conversation) override;
    // Ends every window without answering.
    void Clear();

    // The window of an IVR conversation, or null.
    CIvrFrmImpl* FindWindow(int32_t conversation) const;
    size_t WindowCount() const { return m_windows.size(); }
    // The IVR conversations that have a window, in ascending order.
    std::vector<int32_t> Conversations() const {
        std::vector<int32_t> ids;
        for (const auto& entry : m_windows) ids.push_back(entry.first);
        return ids;
    }

    // The contact-info completion's half: sets the name in the conversation's window when it still exists.
    void OnContactInfo(int32_t conversation, int32_t contact);

private:
    // Takes the window out of the map; it is released on a later turn (it may be inside its own event).
    void Retire(int32_t conversation);

    std::map<int32_t, std::shared_ptr<CIvrFrmImpl>> m_windows;
    std::vector<std::shared_ptr<CIvrFrmImpl>> m_retired;
    unsigned m_releaseTimer = 0;
};

}  // namespace ivr
