// Stages the documentation's picture of the strip chart: the program's own main interface
// against a device stand-in, a motor test in its second pass (the first pass's end marked) and
// the device log pane open. Meant for a real X server (scripts/screenshot-chart runs it under
// Xvfb and takes the picture with `import`): once the scene is ready it prints
// "ready <window id>" and waits for a line on standard input before it quits.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "sim/SimulatedDevice.h"
#include "ui/MainInterface.h"
#include "ui/MasterViewController.h"
#include "ui/StripChart.h"
#include "ui/WindowTools.h"

using namespace std::chrono_literals;

namespace {

template <typename Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    return vornix::test::waitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        timeout);
}

template <typename Widget>
Widget* child(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "vornix-ui-chart-screenshot: no %s\n", name);
        std::exit(1);
    }
    return widget;
}

}  // namespace

int main(int argc, char** argv) {
    vornix::test::TempDir ports;
    vornix::test::TempDir config;
    ::setenv("VORNIX_PORT_DIRS", ports.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vornix Configuration Tool"));
    vornix::sim::Options options;
    options.dir = ports.path();
    options.revision = "2.4";
    options.motorSamplePeriod = 100ms;
    options.motorSamplesPerPass = 45;
    vornix::sim::SimulatedDevice device(options);
    device.setBatteryRaw(1354);

    vornix::MainInterface mainInterface;
    QMainWindow& window = mainInterface.window();
    window.show();
    mainInterface.delegate().applicationDidFinishLaunching();
    vornix::MasterViewController& controller = *mainInterface.delegate().masterViewController();
    pumpUntil([&] { return controller.welcomePanel() && controller.welcomePanel()->isVisible(); });
    child<QAbstractButton>(window, "welcomeOpenButton")->click();
    if (!pumpUntil([&] {
            return controller.deviceManager() &&
                   controller.deviceManager()->getConnectionState() == vornix::Connected &&
                   child<QLabel>(window, "batteryLevelLabel")->text() != "- V" &&
                   !controller.isDeviceJobRunning();
        })) {
        std::fprintf(stderr, "vornix-ui-chart-screenshot: the stand-in was not found\n");
        return 1;
    }
    child<QMenu>(window, "viewMenu")->actions().front()->trigger();  // View > Device log

    auto* combo = child<QComboBox>(window, "monitoringComboBox");
    combo->setCurrentIndex(1);
    Q_EMIT combo->activated(1);
    pumpUntil([&] { return window.findChild<QMessageBox*>("motorTestQuestion") != nullptr; });
    auto* question = window.findChild<QMessageBox*>("motorTestQuestion");
    if (question == nullptr) return 1;
    question->button(QMessageBox::Ok)->click();

    // Into the second pass: the first one's end is on the chart.
    vornix::StripChart& chart = mainInterface.delegate().windowTools()->chart();
    pumpUntil(
        [&] {
            const auto* watch = chart.history().current();
            return watch && watch->passEnds().size() == 1 && watch->receivedCount() >= 70;
        },
        30s);
    pumpUntil([] { return false; }, 300ms);

    std::cout << "ready 0x" << std::hex << window.winId() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
