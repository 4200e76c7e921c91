#pragma once

// Internal to the Qt layer: waiting for work off the GUI thread with the windows alive.

#include <functional>

namespace qtui::detail {

// Runs `work` on a thread of its own and returns when it has ended, passing on its exception.
// Meanwhile the GUI thread runs an event loop that paints, animates and lets the window
// manager move windows over ours, while no user input and no close request reaches a
// window: what the user types or clicks in that time is dropped, as on a blocked window.
void WaitOffThread(const std::function<void()>& work);

}  // namespace qtui::detail
