// The window on a desktop of its own (run-on-private-desktop: a 1366x768 X server and a private
// D-Bus with the accessibility bus): how it fits a laptop screen with the device log open, and
// what a screen reader hears of it over AT-SPI, read by a separate process as a screen reader
// would. Against the device stand-in, as the other window tests.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <cstdlib>

#include "common/WindowHarness.h"
#include "ui/DeviceLogPane.h"

namespace vornix::test {
namespace {

// The screen's usable area in global coordinates.
QRect availableArea(QWidget& window) { return window.screen()->availableGeometry(); }

TEST(Desktop, OnALaptopScreenTheLogOpensWithTheStatusBarAndTheChartInSight) {
    WindowHarness h;
    QMainWindow& window = h.window();
    const QRect screen = availableArea(window);
    ASSERT_LE(screen.height(), 768) << "the desktop is the laptop's screen";
    ASSERT_TRUE(h.connect());
    const auto fits = [&] {
        const QRect frame = window.frameGeometry();
        QStatusBar* bar = window.statusBar();
        const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        return screen.contains(frame) && bar->isVisible() && screen.contains(barOnScreen);
    };
    EXPECT_TRUE(h.pumpUntil(fits, 5s)) << "before the log opens";

    auto* toggle = h.find<QMenu>("viewMenu")->actions().at(0);
    toggle->trigger();
    auto* pane = window.findChild<DeviceLogPane*>();
    ASSERT_TRUE(h.pumpUntil([&] { return pane->isVisible() && fits(); }, 5s))
        << "window " << window.frameGeometry().width() << "x" << window.frameGeometry().height()
        << " on " << screen.width() << "x" << screen.height();
    h.pumpFor(300ms);  // a late growth would show here
    EXPECT_TRUE(fits());
    EXPECT_GE(h.find("chartView")->height(), 150);
    EXPECT_GE(pane->findChild<QWidget*>("logText")->height(), 100);
    EXPECT_FALSE(pane->isFloating());
}

// Every line a screen reader found ("role|name|description"), or why none.
QStringList readAccessibilityTree(WindowHarness& h) {
    QProcess reader;
    reader.setProgram(QStringLiteral(VORNIX_DESKTOP_TESTS_DIR "/read-accessibility-tree"));
    reader.setArguments({QString::number(QCoreApplication::applicationPid()), "30"});
    reader.start();
    // The window answers the reader's questions on its main thread: keep its loop running.
    if (!h.pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 60s)) {
        reader.kill();
        reader.waitForFinished();
        return {"the reader did not finish in 60 s"};
    }
    const QString out = QString::fromUtf8(reader.readAllStandardOutput());
    if (reader.exitCode() != 0)
        return {"the reader failed: " + out + QString::fromUtf8(reader.readAllStandardError())};
    return out.split(QLatin1Char('\n'));
}

TEST(Desktop, AScreenReaderHearsTheStatusTheRevisionAndTheVolts) {
    WindowHarness::Setup setup;
    setup.device.revision = "2.5";
    WindowHarness h(setup);
    h.device().setBatteryRaw(1288);  // 11.6 V
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("batteryLevelLabel") == "11.6 V"; }));
    const QStringList tree = readAccessibilityTree(h);
    const QString all = tree.join(QLatin1Char('\n'));
    for (const char* heard : {"Status: Connected", "Firmware: Rev. 2.5", "Battery: 11.6 V"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(heard))) << heard << " not in the tree:\n"
                                                            << all.left(4000).toStdString();
}

}  // namespace
}  // namespace vornix::test

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
