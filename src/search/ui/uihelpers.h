#pragma once
// The shared widget helpers the search windows use (GBK <-> QString, the modal seam, tree
// drag and drop), in one place.
#include "library/ui/modalseam.h"
#include "library/ui/qgbk.h"
#include "library/ui/treedrag.h"
