#include "ui/SheetPanel.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace vornix {

SheetPanel::SheetPanel(QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    // Not window-modal: a modal sheet would hold off the window's menus, its close button and
    // Ctrl+Q. The content is switched off instead while the sheet is up.
    setWindowModality(Qt::NonModal);
    window->installEventFilter(this);
}

void SheetPanel::beginSheet() {
    adjustSize();
    fitToContent();
    centreOnWindow();
    show();
    raise();
    activateWindow();
}

void SheetPanel::endSheet() { hide(); }

// A text of the sheet that changed (the search report) asks for a new layout: the sheet takes
// the height its content needs at its width, up to what the screen has room for.
bool SheetPanel::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest) fitToContent();
    return handled;
}

void SheetPanel::fitToContent() {
    QLayout* content = layout();
    if (content == nullptr) return;
    int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                              : content->totalSizeHint().height();
    if (const QScreen* shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().height() - 60);  // its title bar
    if (wanted == height() && minimumSize() == maximumSize()) return;
    // Of a fixed size, so that no desktop offers to resize or maximise it.
    setFixedSize(width(), wanted);
    if (isVisible()) centreOnWindow();
}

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
