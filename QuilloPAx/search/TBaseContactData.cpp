#include "QuilloPAx/search/TBaseContactData.h"

namespace {

// Built once and never destroyed, so that pointers to them stay valid during static destruction as well.
const std::vector<int32_t>& EmptyGroupIds() {
    static const auto* ids = new std::vector<int32_t>();
    return *ids;
}

const PinyinSyllables& EmptySyllables() {
    static const auto* syllables = new PinyinSyllables();
    return *syllables;
}

}  // namespace

TBaseContactData::~TBaseContactData() = default;

const std::vector<int32_t>* TBaseContactData::GetGroupIds() const {
    return &EmptyGroupIds();
}

const PinyinSyllables* TBaseContactData::GetNicknameSyllables() const {
    return &EmptySyllables();
}

const PinyinSyllables* TBaseContactData::GetLocalNameSyllables() const {
    return &EmptySyllables();
}
