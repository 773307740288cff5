// CContactSearchEngine: the contact search over the contact items, sorted like the contact tree. The map it
// searches belongs to its owner (the contact controller) and must outlive the engine. UI thread only.
#pragma once

#include "QuilloPAx/search/SearchEngine.h"

class CContactSearchEngine : public CSearchEngine {
public:
    explicit CContactSearchEngine(const ContactItemMap& contacts) : m_contacts(contacts) {}

    const ContactItemMap& GetSource() const override { return m_contacts; }
    Comparator GetComparator() const override;

private:
    const ContactItemMap& m_contacts;
};
