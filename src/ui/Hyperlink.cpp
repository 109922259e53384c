/*
 * Builds HTML links with the colour written into their style, and rewrites that colour in a
 * label's text when the palette changes. The keeper's pattern matches the style
 * hyperlinkFromString() writes, so the two must change together.
 */
#include "ui/Hyperlink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegularExpression>

#include "ui/PaletteColours.h"

namespace vornix {

namespace {

class LinkColourKeeper : public QObject {
public:
    explicit LinkColourKeeper(QLabel& label) : QObject(&label) { label.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange) {
            auto* label = static_cast<QLabel*>(watched);
            // QColor::name() gives lower-case #rrggbb, which this matches, so a replaced colour is
            // found again at the next change.
            static const QRegularExpression colour(QStringLiteral("style=\"color: #[0-9a-f]{6};"));
            QString text = label->text();
            text.replace(
                colour,
                QStringLiteral("style=\"color: %1;").arg(linkColour(label->palette()).name()));
            if (text != label->text()) label->setText(text);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString hyperlinkFromString(const QString& text, const QUrl& url, const QColor& colour) {
    if (text.isEmpty()) return {};
    const QColor shown = colour.isValid() ? colour : linkColour(QGuiApplication::palette());
    // One arg() call fills all three places in a single pass; chained calls would take the %20 of
    // an encoded address for a place marker.
    return QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.name(), text.toHtmlEscaped());
}

void keepLinkReadable(QLabel& label) {
    new LinkColourKeeper(label);  // owned by the label
}

}  // namespace vornix
