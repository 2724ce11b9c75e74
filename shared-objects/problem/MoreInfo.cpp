/*
 * Copying or assigning takes nothing over from the source object.
 */
#include "MoreInfo.h"

MoreInfo::MoreInfo() = default;

MoreInfo::MoreInfo(const MoreInfo&) {}

const MoreInfo& MoreInfo::operator=(const MoreInfo&) { return *this; }

MoreInfo::~MoreInfo() = default;
