// What the clipboard, the OLE clipboard and drag and drop share inside platform_ui: handles by clipboard format,
// the conversions between clipboard formats and the toolkit's MIME data, and the data object of our own.
#pragma once

#include <QMimeData>

#include <memory>
#include <string>
#include <vector>

#include <ole2.h>

#include "windows.h"

namespace qwin32::ui::clip {

// Frees a handle of the format as the clipboard owns it: an HBITMAP for CF_BITMAP, a global block otherwise.
void FreeHandle(UINT format, HANDLE handle);
// Whether the format is one of the system's that travel between programs (text, bitmaps, file lists).
bool IsStandardFormat(UINT format);
// The standard formats the MIME data offers, in the order the clipboard lists them.
std::vector<UINT> StandardFormatsOf(const QMimeData& mime);
// A new handle of a standard format made from the MIME data; null when it does not offer it. Pictures keep the
// decode bounds; file lists take local files only.
HANDLE RenderStandard(const QMimeData& mime, UINT format);
// Adds a standard format's content to MIME data (text, picture, local file list); false when the handle is not
// readable as that format.
bool AddStandard(QMimeData* mime, UINT format, HANDLE handle);
// The local files of the MIME data's URL list, in order (other URLs left out).
std::vector<std::wstring> LocalFiles(const QMimeData& mime);

// The serial of the content this process put on the clipboard while it is still there, else 0.
uint64_t OwnContentSerial();

// A data object of our own over the MIME data of another program (a drop from outside): CF_HDROP, CF_UNICODETEXT,
// CF_TEXT and CF_BITMAP as the data offers them. One reference for the caller.
IDataObject* DataObjectFromMime(const QMimeData& mime);

}  // namespace qwin32::ui::clip
