// The animated image control's class for an editor's pictures. Within one redrawing pause of an editor (a paste, an
// appended message) the class is looked up once and its factory serves every picture, where each lookup reads the
// registry twice; outside a pause every picture looks it up, so a control registered or removed meanwhile counts.
// The animation's planning can be held over a run of changes and scrolls. UI thread only.
#pragma once

#include <objbase.h>

class CZqRichEdit;

namespace RichEditPictures {

// Makes an animated image control for the editor's picture.
HRESULT CreatePictureControl(const CZqRichEdit* editor, bool paused, REFIID iid, void** object);
// Lets go of the factory held over the editor's pause, which has ended.
void EndPause(const CZqRichEdit* editor);

// Holds the editor's animation planning over a run of changes and scrolls (an appended message), each of which
// would plan again: it plans once, when the last hold ends. Nests.
class PlanHold {
public:
    explicit PlanHold(CZqRichEdit& editor);
    ~PlanHold();
    PlanHold(const PlanHold&) = delete;
    PlanHold& operator=(const PlanHold&) = delete;

private:
    CZqRichEdit& m_editor;
};
// Whether the editor's planning waits for a hold to end, which then plans.
bool DeferPlan(const CZqRichEdit* editor);

}  // namespace RichEditPictures
