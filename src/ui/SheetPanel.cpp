#include "ui/SheetPanel.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QTimer>

namespace vornix {

SheetPanel::SheetPanel(QWidget* window) : QDialog(window) {
    // Not window-modal: a modal sheet would hold off the window's menus, its close button and
    // Ctrl+Q. The content is switched off instead while the sheet is up.
    setWindowModality(Qt::NonModal);
    window->installEventFilter(this);
}

void SheetPanel::beginSheet() {
    adjustSize();
    centreOnWindow();
    show();
    raise();
    activateWindow();
}

void SheetPanel::endSheet() { hide(); }

// However the sheet comes and goes, the content is off exactly while it is up.
void SheetPanel::showEvent(QShowEvent* event) {
    setContentEnabled(false);
    QDialog::showEvent(event);
}

void SheetPanel::hideEvent(QHideEvent* event) {
    setContentEnabled(true);
    QDialog::hideEvent(event);
}

void SheetPanel::centreOnWindow() {
    const QWidget* window = parentWidget();
    if (window == nullptr) return;
    const QRect area = window->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void SheetPanel::setContentEnabled(bool enabled) {
    if (auto* main = qobject_cast<QMainWindow*>(parentWidget()))
        if (QWidget* content = main->centralWidget()) content->setEnabled(enabled);
}

bool SheetPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centreOnWindow();
    return QDialog::eventFilter(watched, event);
}

void SheetPanel::reject() {
    // Escape does not end the sheet: it ends only when a device is connected.
}

void SheetPanel::closeEvent(QCloseEvent* event) {
    event->accept();
    // The user may quit while the sheet is up: the window it covers closes on the next turn.
    if (QWidget* window = parentWidget())
        QTimer::singleShot(0, window, [window] { window->close(); });
}

}  // namespace vornix
