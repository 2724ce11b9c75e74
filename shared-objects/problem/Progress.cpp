/*
 * Copying or assigning takes nothing over from the source object.
 */
#include "Progress.h"

Progress::Progress() = default;

Progress::Progress(const Progress&) {}

const Progress& Progress::operator=(const Progress&) { return *this; }

Progress::~Progress() = default;
