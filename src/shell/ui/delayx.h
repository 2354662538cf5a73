#pragma once
// A wait on the user-interface thread that keeps windows, clicks and timers alive.

namespace lumo::ui {

// Waits n milliseconds rounded up to a multiple of 100, handling window messages every 100 ms.
void Delayx(unsigned n);

}  // namespace lumo::ui
