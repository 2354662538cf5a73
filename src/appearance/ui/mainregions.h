#pragma once
// The main window's parts that a skin changes.
#include "appearance/ui/skinregions.h"

namespace lumo::ui {

class Tmainform;

// Regions of the main window; toggleMaximised clicks its maximise button (the shell's maximise
// and restore, which stores fullscreen).
SkinRegions mainWindowRegions(Tmainform& window);

}  // namespace lumo::ui
