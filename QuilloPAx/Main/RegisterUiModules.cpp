#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/UiModules.h"

namespace {

// Until the main panel registers its module, cancelling a logon still cancels it in the core.
class MainPanelStandIn : public UiModules::AbsentMainPanel {
public:
    void CancelLogon() override {
        UiModules::AbsentMainPanel::CancelLogon();
        Login::Instance().CancelLogon();
    }
};

}  // namespace

// Each page subsystem adds the line that registers its module after the stand-ins.
void RegisterUiModules() {
    static MainPanelStandIn mainPanel;
    UiModules::Register(&mainPanel);
}
