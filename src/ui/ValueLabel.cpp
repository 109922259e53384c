/*
 * Keeps the whole text in m_fullText and hands the QLabel base only what fits, so a cut text can
 * grow back when the label gets wider. New text, a switch of eliding and, while eliding, a resize
 * all lead to showFitted, which decides what is displayed. Accessibility queries use the full text
 * instead, so what is spoken does not depend on the width.
 */
#include "ui/ValueLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <algorithm>

namespace vornix {

namespace {

// Reads the caption and the value as the label's name.
class SpokenValue : public QAccessibleWidget {
public:
    explicit SpokenValue(ValueLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const ValueLabel*>(widget());
        if (t == QAccessible::Name) return label->spokenName();
        if (t == QAccessible::Description && label->accessibleDescription().isEmpty())
            return label->fullText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* spokenValueFactory(const QString& className, QObject* object) {
    // Qt passes the class name with its namespace; for other names the null result lets the
    // remaining factories try.
    if (className == QLatin1String("vornix::ValueLabel") && object && object->isWidgetType())
        return new SpokenValue(
            static_cast<ValueLabel*>(object));  // owned by the accessibility cache
    return nullptr;
}

}  // namespace

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(spokenValueFactory);
        return true;
    }();
    (void)installed;
}

void ValueLabel::setText(const QString& text) {
    // A null QString equals an empty one, so the null test lets a first, empty text through.
    if (text == m_fullText && !QLabel::text().isNull()) return;
    m_fullText = text;
    showFitted();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QString ValueLabel::spokenName() const {
    QString caption = accessibleName();
    QString value = fullText();
    if (caption.isEmpty()) return value;
    if (value.isEmpty()) return caption;
    return caption + QStringLiteral(": ") + value;
}

void ValueLabel::setEliding(bool on) {
    m_eliding = on;
    // Ignored keeps a long text from widening the layout.
    if (on) setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    showFitted();
}

QSize ValueLabel::minimumSizeHint() const {
    if (!m_eliding) return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("Wwww…")),
            QLabel::minimumSizeHint().height()};
}

void ValueLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (m_eliding) showFitted();
}

void ValueLabel::showFitted() {
    if (!m_eliding) {
        QLabel::setText(m_fullText);
        return;
    }
    const QString oneLine = QString(m_fullText).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // contentsRect leaves out the frame but not QLabel's margin, taken off here on both sides: 100
    // pixels with margin 4 leave 92.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(oneLine, Qt::ElideRight, std::max(room, 0));
    if (QLabel::text() != shown) QLabel::setText(shown);
    if (shown != oneLine) {
        setToolTip(m_fullText);
        m_toolTipIsOurs = true;
    } else if (m_toolTipIsOurs) {
        // Only a tooltip set here is cleared; one set elsewhere stays if the text was never cut.
        setToolTip(QString());
        m_toolTipIsOurs = false;
    }
}

}  // namespace vornix
