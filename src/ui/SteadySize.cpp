#include "ui/SteadySize.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace vornix {

void holdSteadySize(QLabel& label, const QStringList& widestTexts) {
    const QFontMetrics metrics(label.font());
    const QMargins margins = label.contentsMargins();
    // QLabel adds its margin and, for plain text with an indent of -1, half an 'x' each side.
    const int frame = margins.left() + margins.right() + 2 * label.margin() +
                      (label.indent() < 0 ? metrics.horizontalAdvance(QLatin1Char('x')) : 0);
    int width = label.minimumWidth();
    for (const QString& text : widestTexts)
        width = std::max(width, metrics.horizontalAdvance(text) + frame);
    const int height = std::max(label.minimumHeight(), label.sizeHint().height());
    label.setFixedSize(width, height);
}

}  // namespace vornix
