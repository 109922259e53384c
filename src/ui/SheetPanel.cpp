#include "ui/SheetPanel.h"

#include <QCloseEvent>
#include <QTimer>

namespace vornix {

SheetPanel::SheetPanel(QWidget* window) : QDialog(window) {
    setWindowModality(Qt::WindowModal);
}

void SheetPanel::beginSheet() {
    open();
}

void SheetPanel::endSheet() {
    hide();
}

void SheetPanel::reject() {
    // Escape does not end the sheet: it ends only when a device is connected.
}

void SheetPanel::closeEvent(QCloseEvent* event) {
    event->accept();
    // The user may quit while the sheet is up: the window it blocked closes on the next turn.
    if (QWidget* window = parentWidget()) QTimer::singleShot(0, window, [window] { window->close(); });
}

}  // namespace vornix
