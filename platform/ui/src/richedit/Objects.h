// Embedded objects of the rich edit control: the record the editor keeps for each, the COM objects it hands out
// (IRichEditOle, the client sites, the view advise sinks) and the handler that gives Qt's layout each object's size.
// UI thread of the editor's window only. The COM objects reach their editor through its window handle, so one that
// outlives the editor answers as a container without objects.
#pragma once

#include <QObject>
#include <QTextObjectInterface>

#include "richole.h"

namespace qwin32::richedit {

class Editor;

// Where an object's values live in its character's format.
constexpr int kObjectType = QTextFormat::UserObject + 0x51;
constexpr int kObjectId = QTextFormat::UserProperty + 0x520;

struct Embedded {
    int id = 0;
    int qt = 0;  // Qt position of its U+FFFC
    IOleObject* object = nullptr;  // one reference, let go by the removal
    IOleClientSite* site = nullptr;
    IAdviseSink* sink = nullptr;
    CLSID clsid{};
    DWORD aspect = DVASPECT_CONTENT;
    DWORD flags = 0;
    DWORD_PTR user = 0;
    SIZEL himetric{};
    int width = 0, height = 0;  // pixels at 96 per inch
    // Where it sits in its paragraph's lines, kept while the paragraph keeps the lines it was read from, as finding
    // it in them again shapes the line anew.
    struct Spot {
        unsigned long long laidOut = 0;  // the paragraph's laying out (0: none read)
        int offset = -1;                 // the character's offset in the paragraph
        double x = 0, lineY = 0, lineHeight = 0, bottom = 0;  // bottom: where the object's bottom goes
    };
    mutable Spot spot;
};

// Gives Qt's layout the size of each object (by the id in its character's format); drawing is the editor's.
class ObjectHandler : public QObject, public QTextObjectInterface {
public:
    explicit ObjectHandler(const Editor* editor) : editor_(editor) {}
    void* qt_metacast(const char* name) override;
    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}

private:
    const Editor* editor_;
};

// The IRichEditOle of the editor in the window.
IRichEditOle* NewRichEditOle(HWND hwnd);
// A new client site of the editor in the window (one reference).
IOleClientSite* NewClientSite(HWND hwnd);
// A view advise sink that repaints the object's rectangle in the editor (one reference).
IAdviseSink* NewViewSink(HWND hwnd, int id);

}  // namespace qwin32::richedit
