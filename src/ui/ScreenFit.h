// The room a window has on a laptop screen: its screen's available area (without the desktop's
// panels) less the window's frame. Windows grow for a pane or a chart only as far as that room.
// Main thread.
#pragma once

#include <QSize>

class QWidget;

namespace vornix {

QSize roomOnScreen(const QWidget& window);
// Resizes the window to `wanted`, no larger than the room on its screen (and never below the
// window's minimum size, which the toolkit keeps anyway).
void resizeWithinScreen(QWidget& window, QSize wanted);

}  // namespace vornix
