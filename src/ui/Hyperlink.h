// A text shown as a link: the rich text a QLabel displays in blue with a single underline and
// opens in the browser when clicked. Pure function, main thread.
#pragma once

#include <QString>
#include <QUrl>

namespace vornix {

// The whole of `text` (HTML-escaped) becomes one link to `url`; an empty text stays empty.
QString hyperlinkFromString(const QString& text, const QUrl& url);

}  // namespace vornix
