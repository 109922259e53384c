// Help > Connection check…: the report `vornix-conf doctor` prints, against the stand-in's port,
// with Copy; the check runs off the main thread, which keeps running meanwhile.
#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <future>

#include "common/WindowHarness.h"
#include "link/SerialManager.h"
#include "support/PrintableText.h"
#include "ui/ConnectionCheckDialog.h"

namespace vornix::test {
namespace {

// The lines `doctor` prints for this machine now.
QStringList doctorLines() {
    QStringList lines;
    for (const std::string& line : formatConnectionReport(checkConnection(getPorts())))
        lines << QString::fromStdString(printableText(line));
    return lines;
}

ConnectionCheckDialog* runFromHelpMenu(WindowHarness& h) {
    auto* action = h.window().findChild<QAction*>("connectionCheckAction");
    EXPECT_NE(action, nullptr);
    if (action == nullptr) return nullptr;
    action->trigger();
    return h.window().findChild<ConnectionCheckDialog*>();
}

TEST(ConnectionCheck, HelpMenuShowsTheDoctorsReportWithCopy) {
    WindowHarness h;
    auto* help = h.window().findChild<QMenu*>("helpMenu");
    ASSERT_NE(help, nullptr);
    QStringList entries;
    for (const QAction* action : help->actions()) entries << action->text();
    EXPECT_TRUE(entries.contains("&Connection check…")) << entries.join(", ").toStdString();

    ConnectionCheckDialog* dialog = runFromHelpMenu(h);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The result comes back through the event loop, so it cannot be there yet.
    EXPECT_TRUE(dialog->isChecking());
    EXPECT_EQ(dialog->summaryLabel()->text(), "Checking the connection…");
    EXPECT_FALSE(dialog->copyButton()->isEnabled());
    ASSERT_TRUE(h.pumpUntil([&] { return !dialog->isChecking(); }, 30s));

    const QString port = QString::fromStdString(h.device().portPath());
    const QStringList shown = dialog->reportText().split('\n');
    EXPECT_EQ(shown, doctorLines());
    for (const QString& line :
         {QStringLiteral("machine"), QStringLiteral("  ok      ports: 1 candidate port"), port,
          QStringLiteral("  ok      node: ") + QString::fromStdString(h.device().slavePath()),
          QStringLiteral("  ok      access: this user may open it"),
          QStringLiteral("  ok      other programs: no other program holds it")})
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n"
                                          << dialog->reportText().toStdString();
    EXPECT_TRUE(dialog->reportView()->isReadOnly());
    EXPECT_TRUE(dialog->reportView()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    ASSERT_TRUE(dialog->copyButton()->isEnabled());
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog->reportText());

    // Connected, the window holds the port itself: that is no other program in the way.
    ASSERT_TRUE(h.connect());
    ASSERT_EQ(runFromHelpMenu(h), dialog) << "the one dialog, checking again";
    EXPECT_EQ(dialog->summaryLabel()->text(), "Checking the connection…");
    ASSERT_TRUE(h.pumpUntil([&] { return !dialog->isChecking(); }, 30s));
    EXPECT_TRUE(dialog->reportText().split('\n').contains(
        "  ok      other programs: in use by this program"))
        << dialog->reportText().toStdString();
    EXPECT_EQ(h.text("statusLabel"), "Connected") << "the check did not disturb the connection";
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close),
                      Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

// A check that takes its time (udevadm can) leaves the main thread running; the report that
// comes shows each problem with its fix, and a port name's control characters as escapes.
TEST(ConnectionCheck, TheMainThreadRunsWhileTheCheckTakesItsTime) {
    WindowHarness h(WindowHarness::noDevice());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> checks{0};
    ConnectionReport report;
    report.machine.push_back({"udev-rule", true, "somewhere odd", "move it"});
    report.ports.push_back({"/tmp/cu.Vornix-\nforged", {{"node", false, "/dev/pts/9", ""}}});
    auto* dialog = new ConnectionCheckDialog(&h.window(), [&checks, released, report] {
        ++checks;
        released.wait_for(20s);  // bounded, so that a check on the main thread fails the test
        return report;
    });
    dialog->show();
    int ticksDuringCheck = 0;
    QTimer pulse;
    pulse.setInterval(10);
    QObject::connect(&pulse, &QTimer::timeout, [&] { ticksDuringCheck += dialog->isChecking(); });
    pulse.start();

    dialog->start();
    dialog->start();  // while one runs: not kept for later
    EXPECT_TRUE(h.pumpUntil([&] { return ticksDuringCheck >= 5; }, 10s));
    EXPECT_EQ(dialog->summaryLabel()->text(), "Checking the connection…");
    EXPECT_EQ(dialog->reportText(), "");
    release.set_value();
    ASSERT_TRUE(h.pumpUntil([&] { return !dialog->isChecking(); }, 10s));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(
        dialog->reportText().split('\n'),
        (QStringList{"machine", "  PROBLEM udev rule: somewhere odd", "          fix: move it",
                     "/tmp/cu.Vornix-\\x0Aforged", "  ok      node: /dev/pts/9"}));
    EXPECT_TRUE(dialog->summaryLabel()->text().startsWith("Something stands in the way"));
}

}  // namespace
}  // namespace vornix::test
