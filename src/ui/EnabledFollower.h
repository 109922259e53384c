// One control greys with another: a field's caption and unit with the field, a panel's Revert
// with the panel's Refresh (off while no device is connected or a device job runs). The follower
// is on exactly while the leader is and, when given, `alsoWhen` holds; update() takes a change
// of that condition in. Main thread; a child of the follower.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace vornix {

class EnabledFollower : public QObject {
    Q_OBJECT
public:
    EnabledFollower(QWidget& follower, QWidget& leader, std::function<bool()> alsoWhen = {});

    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_follower;
    QPointer<QWidget> m_leader;
    std::function<bool()> m_alsoWhen;
};

}  // namespace vornix
