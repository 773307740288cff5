#pragma once

#include <string>

#include "LinkSentence.h"

// The window of one invitation into a group: the group's portrait, the invitation sentence and the accept and
// refuse buttons.
class invite_join_cluster_page final : public link_sentence_page {
  public:
    static constexpr int kPortrait = 2, kSentence = 3, kAccept = 4, kRefuse = 5;

    invite_join_cluster_page();

    int Create(const std::wstring& themeFolder, const std::wstring& layout, ns_quillo_ui::ievent_callback* sink,
               bool show);
    void SetTexts(const std::wstring& inviter, const std::wstring& group);
};
