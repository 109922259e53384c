// After a connection the keyboard starts at the first setting (the clockwise turns, or its box
// while that direction is off), not at whatever took the focus while the panels were off (the
// title link once the welcome sheet went, or the connect button that now reads Save & Exit). A
// user who has put the focus on a control of the panels meanwhile keeps it. Main thread; a
// child of the window tools.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vornix {

class MasterViewController;

class FirstSettingFocus : public QObject {
    Q_OBJECT
public:
    FirstSettingFocus(MasterViewController& controller, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeIfDue();

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_field;  // the clockwise turns
    QPointer<QWidget> m_box;    // its direction's box
    bool m_due = false;         // connected, and the focus not placed yet
};

}  // namespace vornix
