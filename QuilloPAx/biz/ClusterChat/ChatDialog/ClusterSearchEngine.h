// CClusterSearchEngine: the member search of a group chat over every member the group controller holds, in the
// member order. One is made for each search. UI thread only.
#pragma once

#include "QuilloPAx/search/SearchEngine.h"

class CClusterSearchEngine : public CSearchEngine {
public:
    const ContactItemMap& GetSource() const override;
    Comparator GetComparator() const override;
};
