/*
 * Gives TBaseGroupData's virtual destructor its single out-of-line definition.
 */
#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"

TBaseGroupData::~TBaseGroupData() = default;
