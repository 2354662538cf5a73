#pragma once
// The shared widget helpers this subsystem's windows use (GBK <-> QString, the modal seam,
// the list roles, opening web addresses), in one place.
#include "library/ui/listroles.h"
#include "library/ui/menuitems.h"
#include "library/ui/modalseam.h"
#include "library/ui/qgbk.h"
