// The animated image control's class for an editor's pictures. Within one redrawing pause of an editor (a paste, an
// appended message) the class is looked up once and its factory serves every picture, where each lookup reads the
// registry twice; outside a pause every picture looks it up, so a control registered or removed meanwhile counts.
// UI thread only.
#pragma once

#include <objbase.h>

class CZqRichEdit;

namespace RichEditPictures {

// Makes an animated image control for the editor's picture.
HRESULT CreatePictureControl(const CZqRichEdit* editor, bool paused, REFIID iid, void** object);
// Lets go of the factory held over the editor's pause, which has ended.
void EndPause(const CZqRichEdit* editor);

}  // namespace RichEditPictures
