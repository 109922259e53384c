// Labels whose text changes while the window is in use (a reading, the connection status) are
// held at the size their widest text needs: a new text then repaints the label alone, never lays
// out the window again and never moves the controls beside it. Main thread.
#pragma once

#include <QStringList>

class QLabel;

namespace vornix {

// Fixes the label's size to the widest of these texts (or its minimum width, if wider) and the
// height of one line.
void holdSteadySize(QLabel& label, const QStringList& widestTexts);

}  // namespace vornix
