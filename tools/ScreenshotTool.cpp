// Stages the documentation's pictures of the window: the program's own main interface against a
// device stand-in in a private folder, connected.
//   vornix-ui-screenshot OUT.png   the advanced settings opened and the IR sensor watched, drawn
//                                  on whatever Qt platform is set (offscreen by default) and saved
//   vornix-ui-screenshot --chart   a motor test in its second pass (the first pass's end marked)
//                                  and the device log pane open, for a real X server: prints
//                                  "ready <window id>" and quits at a line on standard input
//                                  (scripts/screenshot-chart takes the picture with `import`)
//   vornix-ui-screenshot --lost    a motor test cut short by unplugging the device in its first
//                                  pass, the window waiting for the device; as --chart, for a
//                                  real X server
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "sim/SimulatedDevice.h"
#include "support/AccessCode.h"
#include "ui/MainInterface.h"
#include "ui/MasterViewController.h"
#include "ui/StripChart.h"
#include "ui/WindowTools.h"

using namespace std::chrono_literals;

namespace {

const char* const PROGRAM = "vornix-ui-screenshot";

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
        std::fprintf(stderr, "%s: no %s\n", PROGRAM, name);
        std::exit(1);
    }
    return widget;
}

void choose(QWidget& window, int index) {
    auto* combo = child<QComboBox>(window, "monitoringComboBox");
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// The advanced settings opened with the access code and the IR sensor watched; saved to `out`.
int saveSettingsPicture(QMainWindow& window, vornix::MasterViewController& controller,
                        const char* out) {
    child<QLineEdit>(window, "passwordAdvancedTextField")->setText("2580");
    child<QAbstractButton>(window, "submitAdvancedButton")->click();
    pumpUntil([&] { return controller.isAdvancedUnlocked(); });  // checked off the main thread
    choose(window, 3);
    pumpUntil([&] { return child<QLabel>(window, "monitoringValueLabel")->text() != "-"; });
    pumpUntil([] { return false; }, 200ms);

    const QPixmap shot = window.grab();
    if (!shot.save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", PROGRAM, out);
        return 1;
    }
    std::printf("%s (%dx%d)\n", out, shot.width(), shot.height());
    return 0;
}

// The device log open and a motor test in its second pass; held until a line on stdin.
int holdChartScene(vornix::MainInterface& mainInterface) {
    QMainWindow& window = mainInterface.window();
    child<QMenu>(window, "viewMenu")->actions().front()->trigger();  // View > Device log
    choose(window, 1);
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

// A motor test in its first pass, then the device unplugged: the window waits for it to come
// back; held until a line on stdin.
int holdLostScene(vornix::MainInterface& mainInterface, vornix::sim::SimulatedDevice& device) {
    QMainWindow& window = mainInterface.window();
    choose(window, 1);
    pumpUntil([&] { return window.findChild<QMessageBox*>("motorTestQuestion") != nullptr; });
    auto* question = window.findChild<QMessageBox*>("motorTestQuestion");
    if (question == nullptr) return 1;
    question->button(QMessageBox::Ok)->click();
    vornix::StripChart& chart = mainInterface.delegate().windowTools()->chart();
    pumpUntil([&] {
        const auto* watch = chart.history().current();
        return watch && watch->receivedCount() >= 25;
    });
    device.unplug();
    vornix::MasterViewController& controller = *mainInterface.delegate().masterViewController();
    pumpUntil([&] { return controller.isAwaitingReturn() && !controller.isDeviceJobRunning(); });
    pumpUntil([] { return false; }, 500ms);

    std::cout << "ready 0x" << std::hex << window.winId() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png | %s --chart | %s --lost\n", PROGRAM, PROGRAM,
                     PROGRAM);
        return 2;
    }
    const bool lostScene = std::strcmp(argv[1], "--lost") == 0;
    const bool chartScene = lostScene || std::strcmp(argv[1], "--chart") == 0;
    if (!chartScene) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        vornix::Logger::getInstance().setLevel(vornix::LOG_LEVEL_ERROR);
    }
    vornix::test::TempDir ports;
    vornix::test::TempDir config;
    ::setenv("VORNIX_PORT_DIRS", ports.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    QApplication application(argc, argv);
    if (chartScene) {
        QApplication::setApplicationDisplayName(QStringLiteral("Vornix Configuration Tool"));
    } else {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vornix-conftool.svg")));
    }
    vornix::sim::Options options;
    options.dir = ports.path();
    options.revision = "2.4";
    if (chartScene) {
        options.motorSamplePeriod = 100ms;
        options.motorSamplesPerPass = 45;
    }
    vornix::sim::SimulatedDevice device(options);
    device.setBatteryRaw(1354);
    if (!chartScene) {
        device.setIR(512);
        if (const auto stored = vornix::storeAccessCode("2580"); !stored) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, stored.message().c_str());
            return 1;
        }
    }

    vornix::MainInterface mainInterface;
    QMainWindow& window = mainInterface.window();
    window.show();
    mainInterface.delegate().applicationDidFinishLaunching();
    vornix::MasterViewController& controller = *mainInterface.delegate().masterViewController();
    pumpUntil([&] { return controller.welcomePanel() && controller.welcomePanel()->isVisible(); });
    child<QAbstractButton>(window, "welcomeOpenButton")->click();
    // Connected, its battery shown and its settings read.
    const bool connected = pumpUntil([&] {
        const auto mngr = controller.deviceManager();
        const QString battery = child<QLabel>(window, "batteryLevelLabel")->text();
        return mngr && mngr->getConnectionState() == vornix::Connected && battery.endsWith(" V") &&
               battery != "- V" && !controller.isDeviceJobRunning();
    });
    if (!connected) {
        std::fprintf(stderr, "%s: the stand-in was not found\n", PROGRAM);
        return 1;
    }
    if (lostScene) return holdLostScene(mainInterface, device);
    return chartScene ? holdChartScene(mainInterface)
                      : saveSettingsPicture(window, controller, argv[1]);
}
