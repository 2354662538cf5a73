#pragma once
// The shared widget helpers the search windows use (GBK <-> QString, the modal seam, tree
// drag and drop), in one place.
#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
#include "base/ui/treedrag.h"
