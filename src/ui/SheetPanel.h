// A panel shown as a sheet on the main window: centred over it (also when the window moves or
// changes size), as tall as its content (a search report of many lines included), with a close
// button but nothing to minimise or maximise, not ended by Escape (only the controller ends
// it), and closing it from the title bar quits the application. The window's content is off while
// the sheet is up, but its menus, its close button and Ctrl+Q still work, so the user can always
// leave. Main thread; owned by the main window (Qt parent).
#pragma once

#include <QDialog>

namespace vornix {

class SheetPanel : public QDialog {
    Q_OBJECT
public:
    explicit SheetPanel(QWidget* window);

    // beginSheet: shows the panel over its window and returns at once.
    void beginSheet();
    // endSheet + orderOut: takes the panel off the screen; harmless when it is not shown.
    void endSheet();
    // Puts the panel's centre on its window's centre.
    void centreOnWindow();

public Q_SLOTS:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setContentEnabled(bool enabled);
    void fitToContent();
};

}  // namespace vornix
