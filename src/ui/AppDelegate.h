// The application's delegate: when launching has finished it creates the one
// MasterViewController and puts its view into the main window. Main thread only; created by
// MainInterface together with the window, and holds the controller for the life of the process.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <memory>

namespace vornix {

class MasterViewController;
class SessionMenu;
class WindowTools;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    QMainWindow* window() const { return m_window; }
    void setWindow(QMainWindow* window) { m_window = window; }  // not owned
    MasterViewController* masterViewController() const { return m_masterViewController.get(); }
    void setMasterViewController(std::unique_ptr<MasterViewController> controller);
    // The chart, the settings files and the changed marks around the controller's panels.
    WindowTools* windowTools() const { return m_windowTools.get(); }
    // Device > Record session… / Stop recording and File > Open session….
    SessionMenu* sessionMenu() const { return m_sessionMenu.get(); }

    // When set before launching has finished, Open is pressed on the welcome sheet at once.
    void setOpenAtStart(bool open) { m_openAtStart = open; }
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

private:
    QPointer<QMainWindow> m_window;
    bool m_openAtStart = false;
    std::unique_ptr<MasterViewController> m_masterViewController;
    std::unique_ptr<SessionMenu> m_sessionMenu;
    std::unique_ptr<WindowTools> m_windowTools;  // declared last: goes before the controller
};

}  // namespace vornix
