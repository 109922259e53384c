#include "ui/EnabledFollower.h"

#include <QEvent>
#include <QWidget>

namespace vornix {

EnabledFollower::EnabledFollower(QWidget& follower, QWidget& leader, std::function<bool()> alsoWhen)
    : QObject(&follower),
      m_follower(&follower),
      m_leader(&leader),
      m_alsoWhen(std::move(alsoWhen)) {
    leader.installEventFilter(this);
    update();
}

void EnabledFollower::update() {
    if (!m_follower || !m_leader) return;
    m_follower->setEnabled(m_leader->isEnabled() && (!m_alsoWhen || m_alsoWhen()));
}

// Also when the leader goes off with its panel: Qt tells each widget whose state changed.
bool EnabledFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_leader && event->type() == QEvent::EnabledChange) update();
    return QObject::eventFilter(watched, event);
}

}  // namespace vornix
