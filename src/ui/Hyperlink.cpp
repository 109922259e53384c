/*
 * Builds an HTML link from a text and an address.
 */
#include "ui/Hyperlink.h"

namespace vornix {

QString hyperlinkFromString(const QString& text, const QUrl& url) {
    if (text.isEmpty()) return {};
    // One arg call fills both places; chained calls could take a %2F in the address for the second
    // marker.
    return QStringLiteral(
               "<a href=\"%1\" style=\"color: blue; text-decoration: underline;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace vornix
