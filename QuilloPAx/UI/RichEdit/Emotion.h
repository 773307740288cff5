// CEmotion: the emoticon table built from the rows of EmotionItem: the picker's list (each row's first shortcut),
// every shortcut, and a character tree that finds the shortcut a text starts with (exact match: case and full-width
// forms count). One shared instance with a count of users. UI thread only.
//
// SplitEmoticonRuns is the one rule by which a text becomes runs of plain text and emoticon shortcuts; the markup
// reader, the tree painters and the drawing functions all split through it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct TEmotionEntry {
    std::wstring strShortcut;  // empty: no emoticon
    std::wstring strDesc;
    std::wstring strImageName;
};

class CEmotion {
public:
    // Creates and fills the table on the first call (null when it cannot be allocated), adds one user.
    static CEmotion* Instance();
    // Removes one user; the last one deletes the instance. Without users it does nothing.
    static void Release();

    virtual ~CEmotion();

    // The emoticon whose shortcut the text starts with.
    bool LookupText(const std::wstring& text, TEmotionEntry& entry) const;
    bool LookupText(const wchar_t* text, size_t length, TEmotionEntry& entry) const;
    // The same, with the text taken from entry.strShortcut; the entry is overwritten with the result.
    bool Lookup(TEmotionEntry& entry) const;
    int GetCount() const { return static_cast<int>(m_first.size()); }
    // Copies first entry index (0 .. GetCount() - 1); 1, or 0 outside the list.
    int GetEntry(int index, TEmotionEntry& entry) const;
    const std::vector<TEmotionEntry>& GetAllEntries() const { return m_all; }
    const std::vector<TEmotionEntry>& GetFirstEntries() const { return m_first; }

private:
    struct Node {
        TEmotionEntry entry;
        std::map<wchar_t, std::unique_ptr<Node>> children;
    };

    CEmotion();
    void Fill();
    void Insert(const TEmotionEntry& entry);

    std::vector<TEmotionEntry> m_first;
    std::vector<TEmotionEntry> m_all;
    std::map<wchar_t, std::unique_ptr<Node>> m_root;
};

// One piece of a split text.
enum ETextRunKind { kRunText = 0, kRunLink = 1, kRunEmotion = 2 };
struct TTextRun {
    int nType = kRunText;
    std::wstring strText;  // the text or the shortcut
};

// Walks the text: at each position the longest shortcut found there becomes an emoticon run, other characters
// gather into text runs (empty ones are never made). Appends to runs; false (nothing appended) when the table
// cannot be had. With a budget, each emoticon run takes one from it and once it is spent the rest of the text
// stays text.
bool SplitEmoticonRuns(const std::wstring& text, std::vector<TTextRun>& runs, size_t* budget = nullptr);
// The table the splitter and the drawing functions use: one user taken at first use and kept for the process.
const CEmotion* KeptEmotionTable();
