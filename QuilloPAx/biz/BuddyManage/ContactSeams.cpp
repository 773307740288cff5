// The registrations of the contact panel and of the tip controller's factory.
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/biz/BuddyManage/ContactTips.h"

#include "QuilloPAx/Main/util/ZQLog.h"

namespace ContactPanel {
namespace {

IContactPanel*& Registered() {
    static IContactPanel* panel = nullptr;
    return panel;
}

}  // namespace

IContactPanel* Get() { return Registered(); }

void Set(IContactPanel* panel) { Registered() = panel; }

}  // namespace ContactPanel

namespace ContactTips {
namespace {

Factory& Registered() {
    static Factory factory;
    return factory;
}

}  // namespace

void SetFactory(Factory factory) { Registered() = std::move(factory); }

std::unique_ptr<IContactTips> Make() {
    if (!Registered()) {
        ZQLOG_TRACE(L"no tip card");
        return nullptr;
    }
    return Registered()();
}

}  // namespace ContactTips
