// Input rules that speak and a window usable without a mouse: a refused keystroke says why, the
// wait time's total within 1092 h 15 min, Return runs the panel's Update, focus stays after a
// job, unique mnemonics, an accessible name for every control, device text as plain text, the
// product page behind the title link and the guide under Help, and the whole workflow from the
// keyboard.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDockWidget>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <map>
#include <set>

#include "common/WindowHarness.h"
#include "support/AccessCode.h"
#include "ui/DeviceWorker.h"

namespace vornix::test {
namespace {

// Number fields take only digits within their range from the keyboard, and a refused
// keystroke says why in the status bar (accepted ones say nothing).
TEST(InputRules, ARefusedKeystrokeSaysWhy) {
    WindowHarness h(WindowHarness::noDevice());
    h.enableInputsWithoutDevice();
    const struct {
        const char* field;
        const char* typed;
        const char* kept;
        const char* why;  // the status bar's message after the typing; nullptr: not looked at
    } cases[] = {
        {"motorTorqueTextField", "70000", "7000", "Motor speed: at most 65535"},
        {"detectionThresholdTextField", "12x", "12",
         "IR detection threshold: digits only (0 to 65535)"},
        {"clockWiseBasicTextField", "1e3", "13", "Clockwise turns: digits only (0 to 65535)"},
        {"counterClockWiseBasicTextField", "-5", "5",
         "Counter-clockwise turns: digits only (0 to 65535)"},
        {"waitTimeMinutesBasicTextField", "75", "7", "Wait time, minutes: at most 59"},
        {"waitTimeHoursBasicTextField", "1093", "109", "Wait time, hours: at most 1092"},
        {"motorProtectionTextField", "000001", "00000", "Motor current limit: at most 5 digits"},
        {"motorProtectionTextField", "65535", "65535", ""},
        {"detectionThresholdTextField", "-12x3", "123", nullptr},
        {"clockWiseBasicTextField", "65536", "6553", nullptr},
        {"counterClockWiseBasicTextField", "12abc", "12", nullptr},
        {"waitTimeMinutesBasicTextField", "59", "59", ""},
        {"waitTimeHoursBasicTextField", "1092", "1092", ""},
    };
    QStatusBar* bar = h.window().statusBar();
    for (const auto& c : cases) {
        bar->clearMessage();
        h.type(c.field, c.typed);
        EXPECT_EQ(h.text(c.field), c.kept) << c.field << " typed " << c.typed;
        if (c.why != nullptr) {
            EXPECT_EQ(bar->currentMessage(), c.why) << c.field << " typed " << c.typed;
        }
    }
    // Accepted keys say nothing.
    bar->clearMessage();
    h.type("motorTorqueTextField", "65535");
    EXPECT_EQ(bar->currentMessage(), "");
}

// A screen reader hears each value with its caption, as it changes, and a refusal from the
// status line while the bar shows it (the bar's own message is nothing it reads).
TEST(InputRules, ValueLabelsSpeakTheirValueAndRefusalsReachTheStatusLine) {
    WindowHarness h;
    const auto spoken = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(h.find(name))->text(QAccessible::Name);
    };
    EXPECT_EQ(spoken("statusLabel"), "Status: Disconnected");
    ASSERT_TRUE(h.connect());
    EXPECT_EQ(spoken("statusLabel"), "Status: Connected");
    EXPECT_EQ(spoken("revisionLabel"), "Firmware: Rev. 1.2");
    EXPECT_TRUE(h.pumpUntil([&] { return spoken("batteryLevelLabel") == "Battery: 12.0 V"; }));
    h.choose(3);
    EXPECT_TRUE(h.pumpUntil([&] {
        return spoken("monitoringValueLabel").startsWith("Watched value: ");
    })) << spoken("monitoringValueLabel").toStdString();
    h.choose(0);

    const QString before = spoken("statusLineLabel");
    h.type("motorTorqueTextField", "70000");
    EXPECT_EQ(h.window().statusBar()->currentMessage(), "Motor speed: at most 65535");
    EXPECT_EQ(spoken("statusLineLabel"), "Last action: Motor speed: at most 65535");
    h.window().statusBar()->clearMessage();  // the message's time is up
    EXPECT_EQ(spoken("statusLineLabel"), before) << "the status line says again what it said";
}

// A long text is cut at the label's edge with its whole text in the tooltip; a short one is
// whole, with no tooltip.
TEST(InputRules, LongStatusTextsAreElidedWithTheWholeTextInATooltip) {
    ValueLabel label;
    label.setEliding(true);
    label.resize(120, 20);
    label.show();
    const QString whole = QStringLiteral(
        "Could not find device. /dev/ttyUSB0 is busy: another program has it open, close it");
    label.setText(whole);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), 120);
    EXPECT_EQ(label.toolTip(), whole);
    EXPECT_EQ(label.fullText(), whole);
    label.resize(2000, 20);
    EXPECT_EQ(label.text(), whole) << "whole again once there is room";
    EXPECT_EQ(label.toolTip(), "");
    label.resize(120, 20);
    label.setText(QStringLiteral("Saved"));
    EXPECT_EQ(label.text(), "Saved");
    EXPECT_EQ(label.toolTip(), "");
}

TEST(InputRules, TheWaitTimeTotalStaysWithinWhatTheDeviceKeeps) {
    WindowHarness h(WindowHarness::noDevice());
    h.enableInputsWithoutDevice();
    const struct {
        const char* hours;
        const char* minutes;
        bool valid;
    } cases[] = {
        {"1092", "15", true}, {"1092", "16", false}, {"1092", "59", false},
        {"1091", "59", true}, {"0", "0", true},      {"", "", true},
    };
    for (const auto& c : cases) {
        h.type("waitTimeHoursBasicTextField", c.hours);
        h.type("waitTimeMinutesBasicTextField", c.minutes);
        EXPECT_EQ(h.find("waitTimeErrorLabel")->isVisible(), !c.valid)
            << c.hours << " h " << c.minutes;
        EXPECT_EQ(h.enabled("updateBasicButton"), c.valid) << c.hours << " h " << c.minutes;
        EXPECT_TRUE(h.enabled("updateAdvancedButton")) << "the other panel is not held";
        // A state change keeps the rule.
        h.controller().toggleInterface(true);
        EXPECT_EQ(h.enabled("updateBasicButton"), c.valid) << c.hours << " h " << c.minutes;
    }
    EXPECT_EQ(h.text("waitTimeErrorLabel"), "Too long: the device keeps at most 1092 h 15 min");
}

TEST(InputRules, ReturnRunsThePanelsUpdateAndTheFocusStays) {
    WindowHarness h;
    ASSERT_TRUE(storeAccessCode("2580").ok());
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(h.unlock("2580"));
    QApplication::setActiveWindow(&h.window());
    const struct {
        const char* field;
        const char* typed;
        std::vector<std::string> sent;
    } cases[] = {
        {"waitTimeMinutesBasicTextField", "45", {"R3", "L2", "T105"}},
        {"clockWiseBasicTextField", "7", {"R7", "L2", "T105"}},
        {"detectionThresholdTextField", "66", {"S80", "C250", "I66"}},
    };
    for (const auto& c : cases) {
        auto* field = h.find<QLineEdit>(c.field);
        field->setFocus();
        h.type(c.field, c.typed);
        h.device().clearReceived();
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(h.controller().isDeviceJobRunning()) << c.field;
        ASSERT_TRUE(h.waitIdle());
        EXPECT_EQ(h.requestsBesideKeepAlive(), c.sent) << c.field;
        EXPECT_EQ(QApplication::focusWidget(), field) << "focus is back in " << c.field;
    }
    // After Refresh, too.
    auto* refresh = h.find<QWidget>("refreshBasicButton");
    refresh->setFocus();
    ASSERT_TRUE(h.clickAndWait("refreshBasicButton"));
    EXPECT_EQ(QApplication::focusWidget(), refresh);
}

// Every Alt+letter of the main window does one thing in each of its layouts (the advanced panel
// locked or open, the device log shown or not), and the connect button, Revert and Pause have one.
TEST(InputRules, EveryMnemonicIsUniqueInEveryLayout) {
    WindowHarness h;
    ASSERT_TRUE(storeAccessCode("2580").ok());
    const auto mnemonic = [](const QString& text) -> QChar {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '&') continue;
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
        return {};
    };
    QMainWindow& w = h.window();
    const auto checkLayout = [&](const std::string& layout) {
        // Each letter's owners: the controls (or menus) it reaches, with their titles. Hidden
        // controls take no keys; a dialog on the window has letters of its own.
        std::map<QChar, std::map<const QObject*, QStringList>> owners;
        const auto add = [&](const QObject* owner, const QString& text) {
            if (const QChar m = mnemonic(text); !m.isNull()) owners[m][owner] << text;
        };
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
            if (b->isVisibleTo(&w) && b->window() == &w) add(b, b->text());
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->buddy() && l->isVisibleTo(&w) && l->window() == &w) add(l, l->text());
        for (QAction* a : w.menuBar()->actions()) add(a, a->text());
        // The connect button's other titles: connected, and waiting for a lost device.
        const auto* connectButton = h.find<QAbstractButton>("connectButton");
        add(connectButton, "Save && E&xit");
        add(connectButton, "St&op");
        for (const auto& [letter, byOwner] : owners) {
            QStringList texts;
            for (const auto& [owner, titles] : byOwner) texts << titles;
            EXPECT_EQ(byOwner.size(), 1u) << layout << ": " << texts.join(" | ").toStdString();
        }
        for (const char* name : {"connectButton", "revertBasicButton", "chartPauseButton"}) {
            EXPECT_FALSE(mnemonic(h.find<QAbstractButton>(name)->text()).isNull())
                << layout << ": " << name;
        }
        if (h.find("advancedView")->isVisibleTo(&w)) {
            EXPECT_FALSE(mnemonic(h.find<QAbstractButton>("revertAdvancedButton")->text()).isNull())
                << layout;
        }
    };
    ASSERT_TRUE(h.connect());
    auto* log = w.findChild<QDockWidget*>("deviceLogPane");
    ASSERT_NE(log, nullptr);
    for (const bool unlocked : {false, true}) {
        if (unlocked) {
            ASSERT_TRUE(h.unlock("2580"));
        }
        const std::string panel = unlocked ? "advanced panel open" : "advanced panel locked";
        log->hide();
        checkLayout(panel + ", log hidden");
        log->show();
        checkLayout(panel + ", log shown");
    }
}

// What a screen reader says for each control: its own name, never its group box's.
TEST(InputRules, EveryControlHasAnAccessibleNameOfItsOwn) {
    WindowHarness h(WindowHarness::noDevice());
    std::set<QString> names;
    QStringList groupTitles;
    for (QGroupBox* g : h.controller().view()->findChildren<QGroupBox*>())
        groupTitles << g->title();
    for (QWidget* w : h.controller().view()->findChildren<QWidget*>()) {
        if (!(qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
              qobject_cast<QComboBox*>(w)))
            continue;
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;  // the box speaks for its own field
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        const QString name = a->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString();
        EXPECT_FALSE(groupTitles.contains(name))
            << w->objectName().toStdString() << " is named " << name.toStdString();
        EXPECT_TRUE(names.insert(name).second) << "two controls named " << name.toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(h.find("waitTimeHoursBasicTextField"))
                  ->text(QAccessible::Name),
              "Wait time, hours");
    for (const auto& [value, caption] : {std::pair{"statusLabel", "Status"},
                                         {"revisionLabel", "Firmware"},
                                         {"batteryLevelLabel", "Battery"}}) {
        EXPECT_EQ(h.find(value)->accessibleName(), caption);
        EXPECT_TRUE(h.find(value)->focusPolicy() & Qt::TabFocus)
            << value << " is reachable from the keyboard";
    }
}

TEST(InputRules, DeviceTextIsShownAsPlainText) {
    WindowHarness::Setup setup;
    setup.device.revision = "<b>1.2</b>";
    WindowHarness h(setup);
    ASSERT_TRUE(h.connect());
    for (const char* label : {"revisionLabel", "batteryLevelLabel", "statusLabel",
                              "monitoringValueLabel", "welcomeStatusLabel", "statusLineLabel"})
        EXPECT_EQ(h.find<QLabel>(label)->textFormat(), Qt::PlainText) << label;
    EXPECT_EQ(h.text("revisionLabel"), "Rev. <b>1.2</b>");
}

// Stands in for the browser: takes the addresses the window opens.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~Browser() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

TEST(InputRules, TheTitleLinkOpensTheProductPageAndTheGuideIsUnderHelp) {
    WindowHarness h(WindowHarness::noDevice());
    Browser browser;
    auto* title = h.find<QLabel>("leVornixTitle");
    const QString page = QStringLiteral("http://www.vornix.example/products/configuration-tool");
    EXPECT_TRUE(title->text().contains("href=\"" + page + "\"")) << title->text().toStdString();
    EXPECT_FALSE(title->openExternalLinks());
    Q_EMIT title->linkActivated(page);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(page)});
    EXPECT_EQ(h.window().findChild<QDialog*>("helpViewer"), nullptr);

    // Help > Guide (F1) opens the window's own guide.
    h.window().findChild<QAction*>("guideAction")->trigger();
    QDialog* guide = h.window().findChild<QDialog*>("helpViewer");
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    const QString shown = guide->findChild<QTextBrowser*>("helpBrowser")->toPlainText();
    EXPECT_TRUE(shown.contains("The window: VornixConfTool")) << shown.left(200).toStdString();
    EXPECT_EQ(browser.opened.size(), 1);
}

// Open, read, change, Update, unlock, watch, Save & Exit and quit with keys alone.
TEST(InputRules, TheWholeWorkflowWorksFromTheKeyboard) {
    WindowHarness h;
    ASSERT_TRUE(storeAccessCode("2580").ok());
    QApplication::setActiveWindow(h.welcomePanel());
    QTest::keyClick(h.welcomePanel(), Qt::Key_Return);  // Open
    ASSERT_TRUE(h.pumpUntil([&] {
        return h.text("statusLabel") == "Connected" && !h.controller().isDeviceJobRunning() &&
               h.text("clockWiseBasicTextField") == "3";
    }));
    QMainWindow& w = h.window();
    QApplication::setActiveWindow(&w);
    const auto keys = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(target, key, modifiers);
    };
    const auto focusName = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };

    // The keyboard starts at the first setting, not at the title link. Tab goes round the
    // window past the chart (no key does anything there) and back.
    EXPECT_TRUE(h.pumpUntil([&] { return focusName() == "clockWiseBasicTextField"; }, 2s))
        << focusName().toStdString();
    QStringList round;
    for (int i = 0; i < 60 && (round.isEmpty() || focusName() != round.front()); ++i) {
        round << focusName();
        keys(Qt::Key_Tab);
    }
    EXPECT_EQ(focusName(), "clockWiseBasicTextField") << round.join(' ').toStdString();
    EXPECT_FALSE(round.contains("chartView")) << round.join(' ').toStdString();
    EXPECT_TRUE(round.contains("chartPauseButton")) << round.join(' ').toStdString();
    // Alt+B goes to the wait time's hours (its caption's buddy); Tab to the minutes; Alt+U updates.
    keys(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(focusName(), "waitTimeHoursBasicTextField");
    keys(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "waitTimeMinutesBasicTextField");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "45");
    h.device().clearReceived();
    // A mnemonic clicks its button the way a click looks: a moment later.
    const auto runsAJob = [&](Qt::Key key) {
        const int before = h.jobsEnded();
        keys(key, Qt::AltModifier);
        return h.pumpUntil([&] { return h.jobsEnded() > before; }, 10s);
    };
    ASSERT_TRUE(runsAJob(Qt::Key_U));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R3", "L2", "T105"}));
    EXPECT_EQ(focusName(), "waitTimeMinutesBasicTextField");
    // Alt+C is the clockwise box's: it toggles it, as a click would.
    keys(Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(
        h.pumpUntil([&] { return !h.find<QCheckBox>("clockWiseButton")->isChecked(); }, 2s));

    // Alt+D to the access code, Return unlocks, the keyboard lands in the advanced panel.
    keys(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(focusName(), "passwordAdvancedTextField");
    QTest::keyClicks(QApplication::focusWidget(), "2580");
    keys(Qt::Key_Return);
    ASSERT_TRUE(h.pumpUntil([&] { return h.find("advancedView")->isVisible(); }, 10s));
    EXPECT_EQ(focusName(), "motorTorqueTextField");
    keys(Qt::Key_Tab);
    EXPECT_EQ(focusName(), "motorProtectionTextField");

    // Alt+A to the Watch box; Alt+Down opens its list; the position sensor is chosen.
    keys(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(focusName(), "monitoringComboBox");
    auto* combo = h.find<QComboBox>("monitoringComboBox");
    keys(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_TRUE(h.pumpUntil([&] { return h.controller().monitoring() == 1; }));
    // The offscreen platform does not give the window its keys back when the list closes.
    QApplication::setActiveWindow(&w);
    EXPECT_EQ(focusName(), "monitoringComboBox");

    // Alt+X: Save & Exit. The box unticked above was not written: asked first, Return (the
    // default) writes it, then Save & Exit goes out. Ctrl+Q quits.
    h.device().clearReceived();
    keys(Qt::Key_X, Qt::AltModifier);
    QMessageBox* question = h.question("unwrittenQuestion");
    ASSERT_NE(question, nullptr);
    QTest::keyClick(question, Qt::Key_Return);
    EXPECT_TRUE(h.pumpUntil([&] { return h.device().saveCount() == 1; }));
    EXPECT_EQ(h.device().settings().posRotation, 0);
    QApplication::setActiveWindow(&w);
    keys(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(h.pumpUntil([&] { return !w.isVisible(); }, 5s));
}

}  // namespace
}  // namespace vornix::test

#include "InputRulesTest.moc"
