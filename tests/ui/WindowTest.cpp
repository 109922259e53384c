// The window without a device: its interface files, the state at launch, the input rules (the
// keystrokes: InputRulesTest), the access-code gate, the search that finds nothing and events
// from a DeviceManager that is not the current one.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/WindowHarness.h"
#include "support/AccessCode.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "ui/ConnectionCheckDialog.h"
#include "ui/CrispPicture.h"
#include "ui/HelpViewer.h"
#include "ui/NetworkPortDialog.h"
#include "ui/SettingsComparisonDialog.h"
#include "ui/ValueLabel.h"

namespace vornix::test {
namespace {

// Looks up each widget by object name and checks its class, so a renamed or replaced widget in the
// interface files is reported here by name.
TEST(Window, InterfaceFilesProvideEveryOutletByItsName) {
    WindowHarness h(WindowHarness::noDevice());
    const struct {
        const char* name;
        const char* kind;
    } outlets[] = {
        {"connectButton", "QPushButton"},
        {"statusLabel", "QLabel"},
        {"clientImage", "QLabel"},
        {"brensoImage", "QLabel"},
        {"revisionLabel", "QLabel"},
        {"batteryLevelLabel", "QLabel"},
        {"scanProgress", "QProgressBar"},
        {"leVornixTitle", "QLabel"},
        {"refreshBasicButton", "QPushButton"},
        {"updateBasicButton", "QPushButton"},
        {"passwordAdvancedTextField", "QLineEdit"},
        {"submitAdvancedButton", "QPushButton"},
        {"errorAdvancedLabel", "QLabel"},
        {"advancedPasswordView", "QWidget"},
        {"advancedView", "QWidget"},
        {"clockWiseButton", "QCheckBox"},
        {"counterClockWiseButton", "QCheckBox"},
        {"clockWiseBasicTextField", "QLineEdit"},
        {"counterClockWiseBasicTextField", "QLineEdit"},
        {"waitTimeHoursBasicTextField", "QLineEdit"},
        {"waitTimeMinutesBasicTextField", "QLineEdit"},
        {"monitoringComboBox", "QComboBox"},
        {"monitoringNameLabel", "QLabel"},
        {"monitoringValueLabel", "QLabel"},
        {"motorTorqueTextField", "QLineEdit"},
        {"motorProtectionTextField", "QLineEdit"},
        {"detectionThresholdTextField", "QLineEdit"},
        {"refreshAdvancedButton", "QPushButton"},
        {"updateAdvancedButton", "QPushButton"},
        {"welcomePopup", "QDialog"},
        {"welcomeOpenButton", "QPushButton"},
        {"welcomeScanningProgress", "QProgressBar"},
        {"welcomeStatusLabel", "QLabel"},
    };
    for (const auto& outlet : outlets) {
        QWidget* widget = h.find(outlet.name);
        // Stops at the first missing widget, because the next check dereferences the pointer. That
        // check uses inherits(), so a subclass of the listed kind passes as well.
        ASSERT_NE(widget, nullptr) << outlet.name;
        EXPECT_TRUE(widget->inherits(outlet.kind))
            << outlet.name << " is a " << widget->metaObject()->className();
    }
    EXPECT_TRUE(h.window().windowTitle().contains("Vornix"));
    EXPECT_EQ(h.find<QLineEdit>("passwordAdvancedTextField")->echoMode(), QLineEdit::Password);
    // Being the default button lets Return on the sheet start the search, which
    // NoDeviceFoundAsksToTryAgain relies on.
    EXPECT_TRUE(h.find<QPushButton>("welcomeOpenButton")->isDefault());
    auto* combo = h.find<QComboBox>("monitoringComboBox");
    EXPECT_EQ(combo->count(), 4);
    // The pictures are our SVGs, read through Qt's SVG support.
    EXPECT_FALSE(h.find<QLabel>("clientImage")->pixmap().isNull());
    EXPECT_FALSE(h.find<QLabel>("brensoImage")->pixmap().isNull());
    EXPECT_FALSE(h.window().windowIcon().isNull());
}

// Checks the state before any connection: device inputs off, the access-code entry on, and the
// sheet blocking the controls without locking the user in.
TEST(Window, LaunchShowsDisconnectedAndTheWelcomeSheetOverAFilledWindow) {
    WindowHarness h(WindowHarness::noDevice());
    EXPECT_EQ(h.text("statusLabel"), "Disconnected");
    EXPECT_EQ(h.text("connectButton"), "Open");
    EXPECT_TRUE(h.enabled("connectButton"));
    // These inputs need a connected device. The Open button is checked above instead, as it is the
    // one that has to work now.
    for (const char* input :
         {"refreshBasicButton", "updateBasicButton", "clockWiseButton", "clockWiseBasicTextField",
          "counterClockWiseButton", "counterClockWiseBasicTextField", "waitTimeHoursBasicTextField",
          "waitTimeMinutesBasicTextField", "monitoringComboBox", "motorTorqueTextField",
          "motorProtectionTextField", "detectionThresholdTextField", "refreshAdvancedButton",
          "updateAdvancedButton"})
        EXPECT_FALSE(h.enabled(input)) << input;
    // The access code can be entered in any state.
    EXPECT_TRUE(h.enabled("passwordAdvancedTextField"));
    EXPECT_TRUE(h.enabled("submitAdvancedButton"));
    EXPECT_FALSE(h.find("scanProgress")->isVisible());

    QDialog* sheet = h.welcomePanel();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "welcomePopup");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &h.window());
    // The window's controls take no input while the sheet is up; its menus and close button do.
    EXPECT_FALSE(h.window().centralWidget()->isEnabled());
    EXPECT_TRUE(h.window().menuBar()->isEnabled());
    // The sheet is not modal in Qt's sense; the blocking comes from the disabled central widget,
    // which is why the menu bar still works.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(h.text("welcomeStatusLabel"), "");
    EXPECT_FALSE(h.find("welcomeScanningProgress")->isVisible());
    EXPECT_TRUE(h.enabled("welcomeOpenButton"));
    // Escape does not end the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // A plain QDialog closes on Escape, so the sheet has to handle that key itself.
    EXPECT_TRUE(sheet->isVisible());

    EXPECT_TRUE(h.find("advancedPasswordView")->isVisible());
    // The password view and the advanced view take turns: while the code is missing only the
    // former is visible.
    EXPECT_FALSE(h.find("advancedView")->isVisible());
    EXPECT_FALSE(h.find("errorAdvancedLabel")->isVisible());

    QWidget* content = h.window().centralWidget();
    // geometry() is relative to the parent and rect() starts at 0,0, so they are equal only if the
    // view fills the content area without an offset.
    EXPECT_EQ(h.controller().view()->geometry(), content->rect())
        << "the main view covers the content area";

    // The user may quit while the sheet is up: closing it closes the window it blocks.
    sheet->close();
    // In contrast to Escape, closing the sheet takes the window with it. The events are pumped
    // because the window may close only after the call has returned.
    EXPECT_TRUE(h.pumpUntil([&] { return !h.window().isVisible(); }, 5s));
}

// The program's --open: the window searches at start and shows the connected device, no click.
TEST(Window, OpenAtStartConnectsWithoutAClick) {
    WindowHarness::Setup setup;
    setup.openAtStart = true;
    WindowHarness h(setup);
    ASSERT_TRUE(h.pumpUntil([&] {
        return h.text("statusLabel") == "Connected" && !h.controller().isDeviceJobRunning() &&
               h.text("clockWiseBasicTextField") == "3";
    }));
    EXPECT_FALSE(h.welcomePanel()->isVisible());
    EXPECT_EQ(h.text("revisionLabel"), "Rev. 1.2");
}

TEST(Window, StateNumbersOutsideZeroToThreeChangeNothing) {
    WindowHarness h(WindowHarness::noDevice());
    for (const std::int64_t state : {4, -1, 100}) {
        // As a device model posts it (the window has none: a sender of no manager of its own).
        EventCenter::defaultCenter().postNotification(ConnStateChangedEvent, nullptr,
                                                      EventPayload("state", state));
        h.pumpFor(50ms);
        EXPECT_EQ(h.text("statusLabel"), "Disconnected") << state;
        EXPECT_EQ(h.text("connectButton"), "Open") << state;
        EXPECT_TRUE(h.enabled("connectButton")) << state;
    }
}

TEST(Window, DirectionFieldsAreEnabledOnlyWhileTheirCheckBoxIsTicked) {
    WindowHarness h(WindowHarness::noDevice());
    auto* cw = h.find<QCheckBox>("clockWiseButton");
    auto* ccw = h.find<QCheckBox>("counterClockWiseButton");
    // A direction field is enabled when the interface is on and its own box is ticked. The first
    // four cases cover each combination of ticks with the interface on; in the last both boxes are
    // ticked, yet both fields must be off.
    const struct {
        bool on, cwTicked, ccwTicked, cwField, ccwField;
    } cases[] = {
        {true, true, true, true, true},    {true, true, false, true, false},
        {true, false, true, false, true},  {true, false, false, false, false},
        {false, true, true, false, false},
    };
    for (const auto& c : cases) {
        cw->setChecked(c.cwTicked);
        ccw->setChecked(c.ccwTicked);
        // Called after the boxes are set, because it works out the direction fields from the ticks
        // it finds. With on, cw ticked and ccw not, only the clockwise field ends up enabled.
        h.controller().toggleInterface(c.on);
        EXPECT_EQ(h.enabled("clockWiseBasicTextField"), c.cwField)
            << c.on << c.cwTicked << c.ccwTicked;
        EXPECT_EQ(h.enabled("counterClockWiseBasicTextField"), c.ccwField)
            << c.on << c.cwTicked << c.ccwTicked;
        // Everything else of the list follows the flag alone.
        EXPECT_EQ(h.enabled("waitTimeMinutesBasicTextField"), c.on);
        EXPECT_EQ(h.enabled("connectButton"), c.on);
        EXPECT_EQ(h.enabled("updateAdvancedButton"), c.on);
    }
    // A click on a ticked box unticks it and disables its field; the text stays.
    QApplication::setActiveWindow(&h.window());
    // The sheet keeps the window's controls from taking input, so it must be out of the way before
    // the clicks. It is hidden rather than closed, as closing it would close the window.
    h.welcomePanel()->hide();
    cw->setChecked(true);
    h.controller().toggleInterface(true);
    h.find<QLineEdit>("clockWiseBasicTextField")->setText("7");
    h.click("clockWiseButton");
    EXPECT_FALSE(cw->isChecked());
    EXPECT_FALSE(h.enabled("clockWiseBasicTextField"));
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "7");
    h.click("clockWiseButton");
    EXPECT_TRUE(h.enabled("clockWiseBasicTextField"));
}

// Waits for the answer to the code submitted last (it is checked off the main thread).
bool answered(WindowHarness& h) {
    // Also true at once when no check is running, so a code must have been submitted before this
    // is called. The result says that an answer came, not whether the code was right.
    return h.pumpUntil([&] { return !h.controller().isAccessCodeCheckRunning(); }, 10s);
}

TEST(Window, AccessCodeGateOpensOnlyForTheStoredCode) {
    WindowHarness h(WindowHarness::noDevice());
    h.welcomePanel()->hide();
    // Nothing configured: every code is wrong.
    h.type("passwordAdvancedTextField", "1234");
    h.click("submitAdvancedButton");
    EXPECT_EQ(h.text("passwordAdvancedTextField"), "") << "taken from the field at once";
    ASSERT_TRUE(answered(h));
    EXPECT_TRUE(h.find("errorAdvancedLabel")->isVisible());
    EXPECT_EQ(h.text("errorAdvancedLabel"), "Wrong Password");
    EXPECT_FALSE(h.find("advancedView")->isVisible());

    ASSERT_TRUE(storeAccessCode("4711").ok());
    ASSERT_TRUE(std::filesystem::exists(h.configHome() / "VornixConfTool" / "access-code"));
    ASSERT_TRUE(h.pumpUntil([&] { return h.enabled("submitAdvancedButton"); }, 5s));
    h.type("passwordAdvancedTextField", "4712");
    QTest::keyClick(h.find("passwordAdvancedTextField"), Qt::Key_Return);  // Return submits too
    ASSERT_TRUE(answered(h));
    EXPECT_TRUE(h.find("errorAdvancedLabel")->isVisible());
    EXPECT_EQ(h.text("passwordAdvancedTextField"), "");
    EXPECT_TRUE(h.find("advancedPasswordView")->isVisible());

    ASSERT_TRUE(h.pumpUntil([&] { return h.enabled("submitAdvancedButton"); }, 5s));
    ASSERT_TRUE(h.unlock("4711"));
    EXPECT_FALSE(h.find("errorAdvancedLabel")->isVisible());
    EXPECT_FALSE(h.find("advancedPasswordView")->isVisible());
    EXPECT_TRUE(h.find("advancedView")->isVisible());
    EXPECT_EQ(h.text("passwordAdvancedTextField"), "");
    // Once open it stays open, also across state changes.
    h.controller().updateDisplay(Disconnected);
    EXPECT_TRUE(h.find("advancedView")->isVisible());
}

// The hash takes a quarter of a second on purpose: the window keeps running meanwhile, takes
// no second try, and after a wrong code keeps Unlock off for a second without stopping.
TEST(Window, AccessCodeIsCheckedOffTheMainThreadAndAWrongOneCostsASecond) {
    WindowHarness h(WindowHarness::noDevice());
    h.welcomePanel()->hide();
    ASSERT_TRUE(storeAccessCode("4711").ok());
    std::vector<std::string> logged;
    std::mutex loggedMutex;  // guards logged: lines come from any thread
    const Logger::ListenerRegistration listening =
        Logger::getInstance().addListener([&](const std::string& line) {
            std::lock_guard lock(loggedMutex);
            logged.push_back(line);
        });
    int ticksDuringCheck = 0;
    QTimer pulse;
    pulse.setInterval(10);
    QObject::connect(&pulse, &QTimer::timeout,
                     [&] { ticksDuringCheck += h.controller().isAccessCodeCheckRunning(); });
    pulse.start();

    h.type("passwordAdvancedTextField", "4712");
    h.click("submitAdvancedButton");
    ASSERT_TRUE(h.controller().isAccessCodeCheckRunning());
    EXPECT_FALSE(h.enabled("submitAdvancedButton"));
    EXPECT_FALSE(h.find("errorAdvancedLabel")->isVisible());
    // The right code typed meanwhile is not taken, however it comes.
    h.type("passwordAdvancedTextField", "4711");
    QTest::keyClick(h.find("passwordAdvancedTextField"), Qt::Key_Return);
    h.click("submitAdvancedButton");
    h.controller().onSubmitAdvancedButtonPressed();
    ASSERT_TRUE(h.pumpUntil([&] { return h.find("errorAdvancedLabel")->isVisible(); }, 10s));
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(h.text("errorAdvancedLabel"), "Wrong Password");
    EXPECT_GE(ticksDuringCheck, 2) << "the main thread's timer ran while the code was checked";
    EXPECT_FALSE(h.controller().isAdvancedUnlocked());
    EXPECT_EQ(h.text("passwordAdvancedTextField"), "4711") << "still there, not taken";

    // Unlock stays off for a second; Return meanwhile is not kept for later.
    EXPECT_FALSE(h.enabled("submitAdvancedButton"));
    QTest::keyClick(h.find("passwordAdvancedTextField"), Qt::Key_Return);
    h.pumpFor(500ms);
    EXPECT_FALSE(h.enabled("submitAdvancedButton"));
    EXPECT_FALSE(h.controller().isAccessCodeCheckRunning());
    ASSERT_TRUE(h.pumpUntil([&] { return h.enabled("submitAdvancedButton"); }, 5s));
    const auto pause = std::chrono::steady_clock::now() - shown;
    EXPECT_GE(pause, 900ms);
    EXPECT_LT(pause, 4s);
    EXPECT_FALSE(h.controller().isAdvancedUnlocked());

    // Now the right code opens the panel.
    QTest::keyClick(h.find("passwordAdvancedTextField"), Qt::Key_Return);
    ASSERT_TRUE(answered(h));
    EXPECT_TRUE(h.controller().isAdvancedUnlocked());
    EXPECT_TRUE(h.find("advancedView")->isVisible());
    EXPECT_FALSE(h.find("errorAdvancedLabel")->isVisible());

    // Neither code shows up in anything the window says or logs.
    std::lock_guard lock(loggedMutex);
    for (const std::string& said : std::vector<std::string>{
             h.statusLine().toStdString(), h.text("errorAdvancedLabel").toStdString()})
        logged.push_back(said);
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("4712"), std::string::npos) << line;
    }
}

TEST(Window, NoDeviceFoundAsksToTryAgain) {
    WindowHarness h(WindowHarness::noDevice());
    QTest::keyClick(h.welcomePanel(), Qt::Key_Return);  // the default button: Open
    EXPECT_NE(h.controller().deviceManager(), nullptr);
    EXPECT_TRUE(h.controller().isRunning());
    EXPECT_FALSE(h.enabled("welcomeOpenButton"));
    EXPECT_EQ(h.text("welcomeStatusLabel"), "Scanning...");
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Scanning"; }));
    EXPECT_TRUE(h.find("welcomeScanningProgress")->isVisible());
    EXPECT_TRUE(h.find("scanProgress")->isVisible());
    EXPECT_EQ(h.find<QProgressBar>("scanProgress")->maximum(), 0) << "busy indicator turning";
    EXPECT_EQ(h.find<QProgressBar>("welcomeScanningProgress")->maximum(), 0);
    EXPECT_FALSE(h.enabled("connectButton"));

    ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Disconnected"; }));
    EXPECT_EQ(h.text("welcomeStatusLabel"),
              "Could not find device. Please try again.\n"
              "No port of a device was found: plug the device in and switch it on.");
    EXPECT_TRUE(h.enabled("welcomeOpenButton"));
    EXPECT_FALSE(h.find("welcomeScanningProgress")->isVisible());
    EXPECT_TRUE(h.welcomePanel()->isVisible());
    EXPECT_EQ(h.controller().deviceManager(), nullptr);
    EXPECT_FALSE(h.controller().isRunning());

    // The sheet grows to its report, however many lines it has, and shrinks back.
    auto* report = h.find<ValueLabel>("welcomeStatusLabel");
    QDialog* sheet = h.welcomePanel();
    const auto wholeReportShown = [&] {
        h.pumpFor(50ms);
        return report->height() >= report->heightForWidth(report->width()) &&
               sheet->rect().contains(report->geometry());
    };
    EXPECT_TRUE(wholeReportShown())
        << report->height() << " of " << report->heightForWidth(report->width());
    const int twoLines = sheet->height();
    QString longReport = QStringLiteral("Could not find device. Please try again.");
    for (int port = 0; port < 6; ++port)
        longReport += QStringLiteral(
                          "\n/dev/ttyUSB%1 busy (held by PID 4242 minicom): close that "
                          "program, then press Open.")
                          .arg(port);
    report->setText(longReport);
    EXPECT_TRUE(wholeReportShown())
        << report->height() << " of " << report->heightForWidth(report->width());
    EXPECT_GT(sheet->height(), twoLines);
    report->setText(QString());
    h.pumpFor(50ms);
    EXPECT_LT(sheet->height(), twoLines);

    // Trying again starts a new search.
    h.click("welcomeOpenButton");
    EXPECT_NE(h.controller().deviceManager(), nullptr);
    EXPECT_EQ(h.text("welcomeStatusLabel"), "Scanning...");
}

// The desktop adds the program's name to each window title: no title of the window's says it
// again. The welcome sheet offers to close (which quits), not to minimise or maximise, and is
// wide enough for its title with the name added.
TEST(Window, TitlesNameTheProgramOnceAndTheWelcomeSheetOffersOnlyToClose) {
    WindowHarness h(WindowHarness::noDevice());
    const QString program = QStringLiteral("Vornix Configuration Tool");
    EXPECT_EQ(h.window().windowTitle(), program);
    HelpViewer guide(&h.window());
    ConnectionCheckDialog check(&h.window());
    NetworkPortDialog network(&h.window());
    const SettingsData settings(250, 40, 3, 2, 80, 90);
    SettingsComparisonDialog comparison(settings, "1.2", settings, "1.2", false, &h.window());
    for (const QWidget* dialog : std::initializer_list<const QWidget*>{
             h.welcomePanel(), &guide, &check, &network, &comparison}) {
        EXPECT_FALSE(dialog->windowTitle().isEmpty()) << dialog->objectName().toStdString();
        EXPECT_FALSE(dialog->windowTitle().contains(program))
            << dialog->windowTitle().toStdString();
    }

    QDialog* sheet = h.welcomePanel();
    const Qt::WindowFlags flags = sheet->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QString shownTitle = sheet->windowTitle() + QString::fromUtf8(" — ") + program;
    // Room for the title bar's icon and close button beside it.
    EXPECT_LE(QFontMetrics(titleFont).horizontalAdvance(shownTitle) + 100, sheet->width());
}

// The pictures of the window are drawn for the screen's pixel density (sharp at 2×), at the
// size the interface file gives them.
TEST(Window, PicturesAreDrawnForTheScreensPixelDensity) {
    for (const qreal density : {1.0, 1.5, 2.0}) {
        const QPixmap picture = crispPixmap(":/images/brensoImage.svg", QSize(64, 64), density);
        EXPECT_EQ(picture.devicePixelRatio(), density);
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(64, 64)) << density;
        EXPECT_EQ(picture.width(), qRound(64 * density)) << density;
    }
    WindowHarness h(WindowHarness::noDevice());
    for (const char* name : {"clientImage", "brensoImage"}) {
        const QLabel* label = h.find<QLabel>(name);
        EXPECT_EQ(label->pixmap().devicePixelRatio(), label->devicePixelRatioF()) << name;
        EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), QSize(64, 64)) << name;
    }
}

// The guide's pictures (the window's screenshot is wider than the viewer) fit its width, also
// after the viewer is made narrower.
TEST(Window, TheGuidesPicturesFitItsViewer) {
    WindowHarness h(WindowHarness::noDevice());
    HelpViewer guide(&h.window());
    guide.show();
    const auto widestPicture = [&] {
        h.pumpFor(50ms);
        double widest = 0;
        int pictures = 0;
        const QTextDocument* document = guide.browser()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto part = block.begin(); !part.atEnd(); ++part) {
                const QTextImageFormat picture = part.fragment().charFormat().toImageFormat();
                if (!picture.isValid()) continue;
                ++pictures;
                double shown = picture.width();
                if (shown <= 0) {  // drawn at its own size
                    const QVariant data = guide.browser()->loadResource(
                        QTextDocument::ImageResource, QUrl(picture.name()));
                    QImage image = data.value<QImage>();
                    if (image.isNull()) image.loadFromData(data.toByteArray());
                    shown = image.width();
                }
                widest = std::max(widest, shown);
            }
        }
        EXPECT_GE(pictures, 2) << "the window and the chart";
        return widest;
    };
    for (const int width : {760, 480}) {
        guide.resize(width, 600);
        const double widest = widestPicture();
        EXPECT_GT(widest, 0) << width;
        EXPECT_LE(widest, guide.browser()->viewport()->width()) << width;
    }
}

TEST(Window, EventsFromAnotherDeviceManagerLeaveTheCurrentOneAlone) {
    WindowHarness h(WindowHarness::noDevice());
    h.click("welcomeOpenButton");
    const std::shared_ptr<DeviceManager> current = h.controller().deviceManager();
    ASSERT_NE(current, nullptr);
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Scanning"; }));

    const int earlier = 0;  // stands for a DeviceManager the controller has let go of
    EventCenter& center = EventCenter::defaultCenter();
    center.postNotification(ConnStateChangedEvent, &earlier,
                            EventPayload("state", stateNumber(Connected)));
    center.postNotification(ConnStateChangedEvent, &earlier,
                            EventPayload("state", stateNumber(Disconnected)));
    center.postNotification(ReadRevisionEvent, &earlier, EventPayload("rev", std::string("9.9")));
    center.postNotification(ReadVBattEvent, &earlier, EventPayload("vbatt", std::int64_t{1332}));
    h.pumpFor(200ms);
    EXPECT_EQ(h.controller().deviceManager(), current) << "not stopped or dropped";
    EXPECT_TRUE(h.controller().isRunning());
    EXPECT_EQ(h.text("statusLabel"), "Scanning") << "the display follows the current manager only";
    EXPECT_EQ(h.text("revisionLabel"), "Rev. -");
    EXPECT_EQ(h.text("batteryLevelLabel"), "- V");

    // The current manager's own events are shown.
    center.postNotification(ReadRevisionEvent, current.get(),
                            EventPayload("rev", std::string("1.2")));
    center.postNotification(ReadVBattEvent, current.get(),
                            EventPayload("vbatt", std::int64_t{1338}));
    EXPECT_TRUE(h.pumpUntil([&] {
        return h.text("revisionLabel") == "Rev. 1.2" && h.text("batteryLevelLabel") == "12.1 V";
    }));
}

}  // namespace
}  // namespace vornix::test
