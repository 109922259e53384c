// A text shown as a link: the rich text a QLabel displays in the link colour with a single
// underline and opens in the browser when clicked. Pure function, main thread.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

namespace vornix {

// The whole of `text` (HTML-escaped) becomes one link to `url` drawn in `colour` (by default a
// link colour readable on the application palette's window); an empty text stays empty.
QString hyperlinkFromString(const QString& text, const QUrl& url, const QColor& colour = {});

// Keeps the link that `label` shows (made by hyperlinkFromString) in a colour readable on the
// label's palette as the palette changes (a platform theme may set its own after start-up).
void keepLinkReadable(QLabel& label);

}  // namespace vornix
