// The window's own guide (docs/ui.md, built into the program as a resource) in a window of its
// own, so help works without a browser or a network; its pictures fit the viewer's width.
// Main thread; owned by the main window.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace vornix {

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* GUIDE = "qrc:/docs/ui.md";

    explicit HelpViewer(QWidget* window);
    QTextBrowser* browser() const { return m_browser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each picture of the guide at its own size, or narrower to fit the viewer's width.
    void fitPictures();

    QTextBrowser* m_browser;  // owned by this dialog
};

}  // namespace vornix
