// The spin box: a value in a range shown with two buttons; a press steps it and sends 273, holding the button
// repeats with 4073 (wparam the id, lparam 1 up or 0 down).
#pragma once

#include "Items.h"

namespace quilloui {

class Spin : public Control {
public:
    using Control::Control;

    bool ItemMouse(UINT message, POINT client, WPARAM keys) override;
    void Repeat() override;

protected:
    void PaintSelf(HDC dc, QPainter* painter, const RECT& r) override;

private:
    void StepValue(bool up, unsigned event);
    int pressed_ = -1;  // 1 up, 0 down
};

}  // namespace quilloui
