/*
 * Draws a label's picture from its source for the label's current pixel ratio, at once and again
 * at each show event, through an event filter that is the label's child and so ends with it.
 */
#include "ui/CrispPicture.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>

namespace vornix {

namespace {

class CrispRedraw : public QObject {
public:
    CrispRedraw(QLabel& label, QString source, QSize size)
        : QObject(&label), m_source(std::move(source)), m_size(size) {
        label.installEventFilter(this);
        redraw(label);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) redraw(*static_cast<QLabel*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void redraw(QLabel& label) const {
        label.setPixmap(crispPixmap(m_source, m_size, label.devicePixelRatioF()));
    }

    QString m_source;
    QSize m_size;
};

}  // namespace

QPixmap crispPixmap(const QString& source, const QSize& size, qreal devicePixelRatio) {
    return QIcon(source).pixmap(size, devicePixelRatio);
}

void showCrisp(QLabel& label, const QString& source) {
    // Measured before the first redraw replaces the pixmap: 200 by 100 pixels at ratio 2 count as
    // 100 by 50.
    const QSize size =
        label.pixmap().isNull() ? label.size() : label.pixmap().deviceIndependentSize().toSize();
    new CrispRedraw(label, source, size);  // owned by the label
}

}  // namespace vornix
