// A panel shown as a sheet on the main window: window-modal, not ended by Escape (only the
// controller ends it), and closing it from the title bar quits the application, since the
// window it blocks cannot be closed meanwhile. Main thread; owned by the main window (Qt parent).
#pragma once

#include <QDialog>

namespace vornix {

class SheetPanel : public QDialog {
    Q_OBJECT
public:
    explicit SheetPanel(QWidget* window);

    // beginSheet: shows the panel window-modal on its window and returns at once.
    void beginSheet();
    // endSheet + orderOut: takes the panel off the screen; harmless when it is not shown.
    void endSheet();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace vornix
