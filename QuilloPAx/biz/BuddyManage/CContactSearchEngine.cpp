/*
 * Orders search hits with CompareContacts, the comparison CContactController's GetContactOrder
 * also uses.
 */
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"

#include "QuilloPAx/biz/BuddyManage/ContactOrder.h"

CSearchEngine::Comparator CContactSearchEngine::GetComparator() const {
    return [](const TBaseContactDataPtr& a, const TBaseContactDataPtr& b) { return CompareContacts(a, b); };
}
