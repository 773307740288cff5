// The client control hosted as a container hosts it, over a recording main object: the fixture of the control's
// test units.
#pragma once

#include <string>
#include <vector>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"
#include "ShellTest.h"
#include "tests/support/fakezq/HostedControl.h"
#include "tests/support/fakezq/RecordingQuilloMain.h"

namespace quillo::test {

using Lines_ = std::vector<std::wstring>;

class ControlTest : public ShellTest {
protected:
    RecordingQuilloMain main;
};

}  // namespace quillo::test
