// The bases of the account manager and the history manager. The account manager's unit constructs every manager
// and must not see the definitions of BizManagerBase.h, or it would build every implementation again; the history
// manager's parts have no unit of their own.
#include "zqlib/biz/core/BizManagerBase.h"

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/history/HistoryManager.h"

namespace zqbiz {

template class biz_manager_base<CAccountManager, CAccountManagerImpl>;
template class biz_manager_base<CHistoryManager, CHistoryManagerImpl>;

}  // namespace zqbiz
