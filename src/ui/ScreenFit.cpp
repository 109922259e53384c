#include "ui/ScreenFit.h"

#include <QScreen>
#include <QWidget>

namespace vornix {

QSize roomOnScreen(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The frame is known once a window manager has framed the window; before, none is counted.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    return screen->availableGeometry().size() - frame;
}

void resizeWithinScreen(QWidget& window, QSize wanted) {
    const QSize size = wanted.boundedTo(roomOnScreen(window)).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);
}

}  // namespace vornix
