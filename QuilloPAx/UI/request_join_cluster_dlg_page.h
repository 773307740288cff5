#pragma once

#include <string>

#include "LinkSentence.h"

// The window of one application to join a group the user administers: the applicant's portrait, the request
// sentence, the applicant's note and the accept and refuse radios with an OK and a close button.
class request_join_cluster_dlg_page final : public link_sentence_page {
  public:
    static constexpr int kSentence = 2, kPortrait = 3, kLabel = 5, kNote = 7, kAccept = 9, kRefuse = 10,
                         kDescription = 11, kOk = 12, kClose = 13;

    request_join_cluster_dlg_page();

    int Create(const std::wstring& themeFolder, const std::wstring& layout, ns_quillo_ui::ievent_callback* sink,
               bool show);
    void SetTexts(const std::wstring& applicant, const std::wstring& group, const std::wstring& label,
                  const std::wstring& note);
    // 1 accept (also when neither radio is selected), 2 refuse.
    int GetDecision() const;
    void SetAccept(bool accept);
};
