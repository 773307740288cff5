// A program whose object, made before the menu manager, goes after the manager's static at exit and takes its
// menu handlers back then; it ends with 0 unless that reaches the gone manager.
#include <string>

#include "MenuManager.h"

namespace {

struct Owner {
    ~Owner() { CMenuManager::RemoveHandlers(this); }
};

}  // namespace

int main() {
    static Owner owner;
    CMenuManager::Instance().SetHandler(L"contactMenu.xml", [](const std::wstring&) {}, &owner);
    return 0;
}
