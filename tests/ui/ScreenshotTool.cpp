// Makes the screenshot of the connected window for the documentation: the program's own main
// interface against a device stand-in, on whatever Qt platform is set (offscreen by default),
// with the advanced settings opened and the IR sensor watched. Usage: vornix-ui-screenshot OUT.png
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "sim/SimulatedDevice.h"
#include "support/AccessCode.h"
#include "ui/MainInterface.h"
#include "ui/MasterViewController.h"

using namespace std::chrono_literals;

namespace {

// No exec() runs in this tool, so the window would stand still without this: each poll handles Qt
// events for up to 10 ms and then asks the condition. The result is false if the time runs out
// first.
template <typename Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    return vornix::test::waitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        timeout);
}

// A missing widget ends the program with status 1 and its name on stderr, so callers use the
// result without a null check.
template <typename Widget>
Widget* child(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "vornix-ui-screenshot: no %s\n", name);
        std::exit(1);
    }
    return widget;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vornix-ui-screenshot OUT.png\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vornix::Logger::getInstance().setLevel(vornix::LOG_LEVEL_ERROR);
    vornix::test::TempDir ports;
    vornix::test::TempDir config;
    ::setenv("VORNIX_PORT_DIRS", ports.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    // Qt chooses its platform while this object is built, so the environment is set before it. The
    // final 0 for QT_QPA_PLATFORM keeps a value the caller has set; the final 1 for the other two
    // replaces it.
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vornix-conftool.svg")));
    vornix::sim::Options options;
    options.dir = ports.path();
    options.revision = "2.4";
    vornix::sim::SimulatedDevice device(options);
    device.setBatteryRaw(1354);
    device.setIR(512);
    // Stored before the window is built; the same code is typed into the window further down to
    // open the advanced settings.
    if (auto failure = vornix::storeAccessCode("2580")) {
        std::fprintf(stderr, "vornix-ui-screenshot: %s\n", failure->c_str());
        return 1;
    }

    vornix::MainInterface mainInterface;
    QMainWindow& window = mainInterface.window();
    window.show();
    mainInterface.delegate().applicationDidFinishLaunching();
    vornix::MasterViewController& controller = *mainInterface.delegate().masterViewController();
    pumpUntil([&] { return controller.welcomePanel() && controller.welcomePanel()->isVisible(); });

    child<QAbstractButton>(window, "welcomeOpenButton")->click();
    // The manager is fetched anew at each poll because it may still be null. The battery label
    // needs both checks: its placeholder "- V" also ends with " V".
    const bool connected = pumpUntil([&] {
        auto mngr = controller.deviceManager();
        return mngr && mngr->getConnectionState() == vornix::Connected &&
               child<QLabel>(window, "batteryLevelLabel")->text().endsWith(" V") &&
               child<QLabel>(window, "batteryLevelLabel")->text() != "- V";
    });
    if (!connected) {
        std::fprintf(stderr, "vornix-ui-screenshot: the stand-in was not found\n");
        return 1;
    }
    child<QLineEdit>(window, "passwordAdvancedTextField")->setText("2580");
    child<QAbstractButton>(window, "submitAdvancedButton")->click();
    pumpUntil([&] { return controller.isAdvancedUnlocked(); });  // checked off the main thread
    auto* combo = child<QComboBox>(window, "monitoringComboBox");
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is emitted by hand to start the watch.
    combo->setCurrentIndex(3);
    Q_EMIT combo->activated(3);
    pumpUntil([&] { return child<QLabel>(window, "monitoringValueLabel")->text() != "-"; });
    // The condition is never true, so this simply runs the event loop for 200 ms before the
    // picture is taken.
    pumpUntil([] { return false; }, 200ms);

    // grab() renders the widget into a pixmap, so it needs no visible screen and works on the
    // offscreen platform.
    const QPixmap shot = window.grab();
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "vornix-ui-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s (%dx%d)\n", argv[1], shot.width(), shot.height());
    return 0;
}
