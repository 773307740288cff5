// CPersonController: opens, for any contact or group member, a read-only window with everything the service
// knows about the person. One CPersional and window per contact id: a second open raises the window. The
// details are asked for first (the request carries the contact id); the window is filled and shown when they
// arrive, and a contact the core does not know is dropped again. CloseAll closes every window at logout.
// UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <zqlib/ZqTypes.h>

class IPersonalInfoPage;
struct CPortraitInfo;

// The texts of the birthday fields: year and age (empty for a year up to 1900, for 1920 and for a negative age),
// month and day (empty when the birthday is not valid, or for 0) and the lunar animal and star sign.
struct BirthdayTexts {
    std::wstring year, month, day, age, zodiac, starSign;
};
BirthdayTexts MakeBirthdayTexts(int year, int month, int day, bool valid, const std::tm& now);

class CPersional {
public:
    explicit CPersional(int32_t contactId);
    ~CPersional();
    CPersional(const CPersional&) = delete;
    CPersional& operator=(const CPersional&) = delete;

    // Reads the contact's record and shows the filled window; false (no window) when the core has no record.
    bool Fill(int32_t contactId);
    void OnPortraitChanged(int32_t contactId, const CPortraitInfo* info);
    void CloseWindow(int32_t contactId);
    void BringToFront();
    bool HasPage() const { return m_page != nullptr; }

private:
    std::unique_ptr<IPersonalInfoPage> m_page;
    int32_t m_contactId = 0;
    bool m_closing = false;
    std::map<int32_t, HWND> m_windows;
    boost::signals2::scoped_connection m_portrait;
};

class CPersonController {
public:
    static CPersonController& Instance();

    // The contact's entry: its window raised when it shows; otherwise a new entry whose details are requested.
    std::shared_ptr<CPersional> GetOrCreatePersonal(int32_t contactId);
    // The details request's answer; the context is the contact id.
    static void OnContactInfo(_ZqAsyncArgs args);
    // Save in a contact's window: sends the local name to the service. A refusal shows its box over the main
    // window (the information window is closed by then).
    static void SaveLocalName(int32_t contactId, const std::wstring& localName);
    // The page's window ended.
    void Remove(int32_t contactId);
    void CloseAll();
    size_t Count() const { return m_persons.size(); }

private:
    CPersonController() = default;

    std::map<int32_t, std::shared_ptr<CPersional>> m_persons;
};
