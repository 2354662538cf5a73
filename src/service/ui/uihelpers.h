#pragma once
// The shared widget helpers this subsystem's windows use (GBK <-> QString, the modal seam,
// the list roles, opening web addresses), in one place.
#include "base/ui/listroles.h"
#include "base/ui/menuitems.h"
#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
