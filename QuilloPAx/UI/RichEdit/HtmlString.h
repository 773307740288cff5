// CHtmlString: the message markup of chat messages. The writer turns one run of equally formatted text into one
// Font element; the reader turns a whole message into a queue of display items (formats, text, links, emoticon
// shortcuts) that the showing editor drains; GetPlainText gives a message's text alone.
//
// Markup comes from peers: every scanner here walks the text by index in linear time and memory, a message shows
// at most kMaxEmoticons emoticons, and malformed markup is never rejected (no element: the whole text as it came).
// An instance holds one message's items; UI thread only.
#pragma once

#include <richedit.h>

#include <deque>
#include <string>

enum { HTML_ITEM_TEXT = 0, HTML_ITEM_LINK = 1, HTML_ITEM_EMOTION = 2, HTML_ITEM_FONT = 3 };

struct THtmlItem {
    int nType = HTML_ITEM_TEXT;
    std::wstring strText;  // text, link text or shortcut; empty for a font item
    CHARFORMAT2W cf{};     // font items only: yHeight in points, crTextColor without alpha
};

using HtmlItemQueue = std::deque<THtmlItem>;

class CHtmlString {
public:
    // The emoticons one message may embed (what the input can send); shortcuts after them stay text.
    static constexpr size_t kMaxEmoticons = 400;
    // The largest size a message may ask for, in points (the font dialog's largest).
    static constexpr int kMaxSize = 128;

    // One element for a run: face, signed decimal ARGB colour, size in points, effect tags, escaped text. The
    // empty string for empty text.
    static std::wstring RunToHtml(const std::wstring& text, const CHARFORMAT2W& cf);

    // Appends the display items of a whole message to the queue. Always true.
    bool ParseHtml(const std::wstring& markup);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // Moves the first item into item: 1, or 0 when the queue is empty.
    int PopItem(THtmlItem& item);
    // Appends the message's plain text: each element's first text run, unescaped; a message without elements as
    // it stands. Always true.
    bool GetPlainText(const std::wstring& markup, std::wstring& out) const;

    // Text and link items of a text (links: http, https and ftp with "://", "www.", "mailto:"). Returns 1.
    static int SplitLinks(const std::wstring& text, HtmlItemQueue& queue);
    // Text and emoticon items of a text; 0 without items when the emoticon table cannot be had.
    static int ReplaceEmoticons(const std::wstring& text, HtmlItemQueue& queue);
    // Moves the queue's items to this object's queue, splitting text items at emoticons.
    void ExpandEmoticons(HtmlItemQueue& queue);

    static std::wstring Escape(const std::wstring& text);
    static std::wstring Unescape(const std::wstring& text);
    // Removes every "<" + one or more characters other than "<" and ">" + ">", also those that removals bring
    // together ("<a<b>>" goes whole).
    static std::wstring FilterAngleBracket(const std::wstring& text);

private:
    static int ReplaceEmoticons(const std::wstring& text, HtmlItemQueue& queue, size_t& budget);
    void ExpandEmoticons(HtmlItemQueue& queue, size_t& budget);

    HtmlItemQueue m_items;
};
