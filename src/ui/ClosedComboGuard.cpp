#include "ui/ClosedComboGuard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>

namespace vornix {

ClosedComboGuard::ClosedComboGuard(QComboBox* box) : QObject(box), m_box(box) {
    box->installEventFilter(this);
}

bool ClosedComboGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_box || (event->type() != QEvent::Wheel && event->type() != QEvent::KeyPress))
        return false;
    if (m_box->view()->isVisible()) return false;  // the open list takes its keys as usual
    if (event->type() == QEvent::Wheel) {
        event->ignore();  // the window under it may scroll; the box keeps its choice
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                m_box->showPopup();
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace vornix
