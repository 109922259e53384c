// Pictures drawn from their vector source at the screen's pixel density: a pixmap loaded once
// is drawn for a 1× screen and blown up, blurred, on a 2× one. Main thread.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QLabel;

namespace vornix {

// The picture in `source` (an SVG file or resource) at `size` device-independent pixels for a
// screen of `devicePixelRatio`.
QPixmap crispPixmap(const QString& source, const QSize& size, qreal devicePixelRatio);

// Shows `source` in `label` at the size the label shows it now, drawn for the label's screen
// each time the label is shown.
void showCrisp(QLabel& label, const QString& source);

}  // namespace vornix
