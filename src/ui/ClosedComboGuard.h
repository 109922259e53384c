// Keeps a closed combo box from changing its choice by accident: the mouse wheel over it does
// nothing, and the arrow and page keys open its list instead of choosing the next item (a
// choice there may start the motor). Main thread; owned by the box it watches (Qt parent).
#pragma once

#include <QObject>

class QComboBox;

namespace vornix {

class ClosedComboGuard : public QObject {
    Q_OBJECT
public:
    // Installs itself on `box`.
    explicit ClosedComboGuard(QComboBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* m_box;
};

}  // namespace vornix
