// The emoticon table and the text splitter (see Emotion.h).
#include "Emotion.h"

#include <new>

#include "StaticTables.h"

namespace {

// Shared by the static methods: the instance exists while g_users is above zero, and g_users
// counts successful Instance() calls not yet matched by Release().
CEmotion* g_instance = nullptr;
int g_users = 0;

}  // namespace

// Each successful call has to be paired with one Release(). The pointer stays valid only while
// some user remains, and a table created after the last release is filled afresh.
CEmotion* CEmotion::Instance() {
    if (g_instance == nullptr) {
        g_instance = new (std::nothrow) CEmotion();
        if (g_instance == nullptr) return nullptr;
        g_instance->Fill();
        g_users = 0;
    }
    ++g_users;
    return g_instance;
}

void CEmotion::Release() {
    if (g_users <= 0 || g_instance == nullptr) return;
    if (--g_users == 0) {
        delete g_instance;
        g_instance = nullptr;
    }
}

CEmotion::CEmotion() = default;
CEmotion::~CEmotion() = default;

// A row reads desc:, shortcut:, name: in that order, and a space ends each shortcut. A row
// "desc:Smileshortcut:/a /b name:x" yields "/a" and "/b", both with description "Smile" and image
// "x"; only "/a" goes to m_first.
void CEmotion::Fill() {
    static const std::wstring kDesc = L"desc:", kShortcut = L"shortcut:", kName = L"name:";
    for (const wchar_t* row : EmotionItem) {
        const std::wstring text(row);
        const size_t desc = text.find(kDesc), shortcut = text.find(kShortcut), name = text.find(kName);
        // Rows lacking a label or with labels out of order are skipped. The order test also keeps
        // the unsigned lengths passed to substr below from wrapping round.
        if (desc == std::wstring::npos || shortcut == std::wstring::npos || name == std::wstring::npos ||
            shortcut < desc + kDesc.size() || name < shortcut + kShortcut.size())
            continue;
        const std::wstring description = text.substr(desc + kDesc.size(), shortcut - desc - kDesc.size());
        const std::wstring list = text.substr(shortcut + kShortcut.size(), name - shortcut - kShortcut.size());
        const std::wstring image = text.substr(name + kName.size());
        std::wstring current;
        bool first = true;
        for (wchar_t c : list) {
            if (c != L' ') {
                current.push_back(c);
                continue;
            }
            TEmotionEntry entry{current, description, image};
            m_all.push_back(entry);
            Insert(entry);
            if (first) m_first.push_back(entry);
            first = false;
            current.clear();
        }
    }
}

// Each character of the shortcut goes one level down the tree, and nodes are shared between
// shortcuts with the same beginning.
void CEmotion::Insert(const TEmotionEntry& entry) {
    std::map<wchar_t, std::unique_ptr<Node>>* level = &m_root;
    const std::wstring& s = entry.strShortcut;
    for (size_t i = 0; i < s.size(); ++i) {
        auto it = level->find(s[i]);
        if (it == level->end()) {
            auto node = std::make_unique<Node>();
            // Only a node made for the last character takes the entry: the first of two equal shortcuts wins.
            if (i + 1 == s.size()) node->entry = entry;
            it = level->emplace(s[i], std::move(node)).first;
        }
        level = &it->second->children;
    }
}

// With "/a" inserted before "/ab", the text "/abc" walks three nodes, stops at "c" and yields
// "/ab". On failure the caller's entry is left untouched.
bool CEmotion::LookupText(const wchar_t* text, size_t length, TEmotionEntry& entry) const {
    TEmotionEntry result;
    const std::map<wchar_t, std::unique_ptr<Node>>* level = &m_root;
    for (size_t i = 0; i < length; ++i) {
        const auto it = level->find(text[i]);
        if (it == level->end()) break;
        result = it->second->entry;
        level = &it->second->children;
    }
    if (result.strShortcut.empty()) return false;
    entry = std::move(result);
    return true;
}

bool CEmotion::LookupText(const std::wstring& text, TEmotionEntry& entry) const {
    return LookupText(text.data(), text.size(), entry);
}

bool CEmotion::Lookup(TEmotionEntry& entry) const {
    const std::wstring text = entry.strShortcut;
    TEmotionEntry result;
    const bool found = LookupText(text, result);
    // Assigned on failure too, so a miss leaves all three strings empty, unlike LookupText.
    entry = result;
    return found;
}

int CEmotion::GetEntry(int index, TEmotionEntry& entry) const {
    if (index < 0 || index >= GetCount()) return 0;
    entry = m_first[static_cast<size_t>(index)];
    return 1;
}

// The user held here keeps the count above zero, so paired Instance() and Release() calls
// elsewhere cannot delete the table under the painters.
const CEmotion* KeptEmotionTable() {
    // One user taken at the first split and never given back, as every display path keeps the table once a
    // message has been shown; a failed allocation is tried again next time.
    static CEmotion* kept = nullptr;
    if (kept == nullptr) kept = CEmotion::Instance();
    return kept;
}

// With "/a" as a shortcut, "hi/a!" becomes text "hi", emoticon "/a", text "!".
bool SplitEmoticonRuns(const std::wstring& text, std::vector<TTextRun>& runs, size_t* budget) {
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr) return false;
    std::wstring pending;
    TEmotionEntry entry;
    for (size_t i = 0; i < text.size();) {
        if (budget != nullptr && *budget == 0) {
            // The rest joins the characters already gathered, so both end up in one text run.
            pending.append(text, i, std::wstring::npos);
            break;
        }
        if (table->LookupText(text.data() + i, text.size() - i, entry)) {
            if (budget != nullptr) --*budget;
            if (!pending.empty()) runs.push_back({kRunText, std::move(pending)});
            // A moved-from string has unspecified content, so it must be cleared before it gathers
            // again.
            pending.clear();
            runs.push_back({kRunEmotion, entry.strShortcut});
            // LookupText succeeds only with a non-empty shortcut, so the position advances on
            // every pass and the loop ends.
            i += entry.strShortcut.size();
        } else {
            pending.push_back(text[i]);
            ++i;
        }
    }
    if (!pending.empty()) runs.push_back({kRunText, std::move(pending)});
    return true;
}
