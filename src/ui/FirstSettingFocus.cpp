#include "ui/FirstSettingFocus.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "link/Globals.h"
#include "ui/MasterViewController.h"

namespace vornix {

FirstSettingFocus::FirstSettingFocus(MasterViewController& controller, QObject* parent)
    : QObject(parent), m_view(controller.view()) {
    m_field = m_view->findChild<QWidget*>(QStringLiteral("clockWiseBasicTextField"));
    m_box = m_view->findChild<QWidget*>(QStringLiteral("clockWiseButton"));
    for (QWidget* w : {m_field.data(), m_box.data()})
        if (w != nullptr) w->installEventFilter(this);
    connect(&controller, &MasterViewController::stateShown, this, [this](ConnectionState state) {
        m_due = state == Connected;
        placeIfDue();
    });
}

// The settings are off until the connection's first read has filled them: the focus goes there
// when they come on (on the next turn, once the box and its field have both been set).
bool FirstSettingFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && m_due)
        QMetaObject::invokeMethod(this, &FirstSettingFocus::placeIfDue, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void FirstSettingFocus::placeIfDue() {
    if (!m_due || !m_view) return;
    QWidget* target = m_field && m_field->isEnabled() ? m_field.data()
                      : m_box && m_box->isEnabled()   ? m_box.data()
                                                      : nullptr;
    if (target == nullptr) return;
    m_due = false;
    // A control the user has reached in the panels meanwhile keeps the keys; the title, the
    // connection bar (its button now reads Save & Exit) and a control that went off do not.
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* title = m_view->findChild<QWidget*>(QStringLiteral("leVornixTitle"));
    const QWidget* bar = m_view->findChild<QWidget*>(QStringLiteral("connectionGroup"));
    const bool userPlaced = focus != nullptr && focus->isEnabled() && m_view->isAncestorOf(focus) &&
                            focus != title && (bar == nullptr || !bar->isAncestorOf(focus));
    if (!userPlaced) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace vornix
