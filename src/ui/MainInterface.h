// The main interface file brought to life: the main window (from MainWindow.ui) and the
// application delegate connected to it. Used by the program's entry and by the window tests.
// Main thread; whoever creates it owns both (the delegate, and so the controller, goes first).
#pragma once

#include <QMainWindow>
#include <memory>

#include "ui/AppDelegate.h"

namespace Ui {
class MainWindow;
}

namespace vornix {

class MainInterface {
public:
    MainInterface();
    ~MainInterface();
    MainInterface(const MainInterface&) = delete;
    MainInterface& operator=(const MainInterface&) = delete;

    QMainWindow& window() { return *m_window; }
    AppDelegate& delegate() { return *m_delegate; }

private:
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<AppDelegate> m_delegate;  // declared last: destroyed first
};

// The program: takes its options (--open presses Open at start, --help), loads the main
// interface, shows the window, reports the end of launching and runs the event loop until the
// user quits; returns the exit status.
int applicationMain(int argc, char** argv);

}  // namespace vornix
