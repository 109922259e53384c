#include "ui/MainInterface.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QIcon>

#include "ui/DeviceLogPane.h"
#include "ui_MainWindow.h"

namespace vornix {

MainInterface::MainInterface()
    : m_window(std::make_unique<QMainWindow>()),
      m_ui(std::make_unique<Ui::MainWindow>()),
      m_delegate(std::make_unique<AppDelegate>()) {
    // The window becomes the parent of the widgets made here; m_ui only holds pointers to them.
    m_ui->setupUi(m_window.get());
    DeviceLogPane::addTo(*m_window);  // listens from the start, before the device is looked for
    m_delegate->setWindow(m_window.get());
}

MainInterface::~MainInterface() {
    m_delegate.reset();  // the controller goes while its view still exists
}

int applicationMain(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornixConfTool"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vornix Configuration Tool"));
    QGuiApplication::setDesktopFileName(QStringLiteral("VornixConfTool"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vornix-conftool.svg")));

    // Qt's own options (-platform, -style, ...) have been taken out by now.
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Reads and changes the settings of a Vornix device, watches its sensors."));
    options.addHelpOption();
    const QCommandLineOption open(
        QStringLiteral("open"),
        QStringLiteral("Press Open on the welcome sheet at start: search for the device at once."));
    options.addOption(open);
    options.process(application);  // --help, or an unknown option, ends here

    MainInterface mainInterface;
    mainInterface.delegate().setOpenAtStart(options.isSet(open));
    mainInterface.window().show();
    mainInterface.delegate().applicationDidFinishLaunching();
    const int status = QApplication::exec();
    mainInterface.delegate().applicationWillTerminate();
    return status;
}

}  // namespace vornix
