/*
 * Adds a chart, file actions, Revert buttons and change marks to a window whose view already
 * exists, finding the widgets by object name and leaving out a piece when its widget is missing.
 * The controller's signals drive it: watch changes start and end a recording in the chart, and
 * readings flow into it while an item is watched. The settings last shown by the controller are
 * held in m_deviceSettings, corrected by confirmed saves, and serve as the baseline for marks,
 * Revert, unwritten edits and the settings file. Loading a file runs in steps: parse it, read the
 * device again, compare in a dialog, then write the ticked values through the controller's update.
 * Without a baseline, nothing is marked, reverted, saved or compared.
 */
#include "ui/WindowTools.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "device/DeviceManager.h"
#include "device/SettingsFile.h"
#include "link/Globals.h"
#include "link/SerialManager.h"
#include "support/IsoTime.h"
#include "ui/CrispPicture.h"
#include "ui/DeviceLogPane.h"
#include "ui/DisplayFormat.h"
#include "ui/FirstSettingFocus.h"
#include "ui/Hyperlink.h"
#include "ui/MasterViewController.h"
#include "ui/MotorTestVerdict.h"
#include "ui/ReadingsCsv.h"
#include "ui/SafeFileWrite.h"
#include "ui/ScreenFit.h"
#include "ui/SettingFields.h"
#include "ui/SettingsComparisonDialog.h"
#include "ui/StripChart.h"

namespace vornix {

namespace {

// The monitoring box's items (0 is "nothing").
WatchQuantity quantityOf(int item) {
    // The units stay empty, so WatchQuantity::unitOrCounts() gives "counts" for these watches. The
    // name is also used by the export, both in its question and in the suggested file name.
    switch (item) {
        case 1:
            return {"Motor current", ""};
        case 2:
            return {"Position sensor", ""};
        case 3:
            return {"IR sensor", ""};
        default:
            return {"", ""};
    }
}

// A field edited but not written: bold, and its panel says so in its title.
void markChanged(QLineEdit* field, bool changed) {
    // This runs for the fields of every setting on each text change, so a field whose mark is
    // already right is left alone. A field never marked has no "changed" property, which reads as
    // false: the first call with false does nothing.
    if (field == nullptr || field->property("changed").toBool() == changed) return;
    field->setProperty("changed", changed);
    QFont font = field->font();
    font.setBold(changed);
    field->setFont(font);
}

// A frame that marks a field (not confirmed, not sent) is drawn inside the field's own height:
// the rows below never move by a mark.
void holdFieldHeights(QWidget& view) {
    // The height is taken once, from the size hint at construction. A setting may have more than
    // one field, so each field of each setting is fixed.
    for (const SettingInfo& setting : settingTable())
        for (QLineEdit* field : fieldsOf(view, setting.id))
            field->setFixedHeight(field->sizeHint().height());
}

}  // namespace

// Builds the additions first and connects the controller's signals after them, so the handlers
// find the chart, the buttons and the saved panel titles in place.
WindowTools::WindowTools(MasterViewController& controller, QMainWindow& window)
    : m_controller(&controller), m_window(&window) {
    // Has to come first: it creates m_chart, which MotorTestVerdict takes by reference on the next
    // line.
    placeChart();
    m_motorTestVerdict = new MotorTestVerdict(controller, *m_chart, this);
    new FirstSettingFocus(controller, this);  // owned by this
    addMenuItems();
    addRevertButtons();
    greyCaptionsWithTheirFields();
    if (auto* title = controller.view()->findChild<QLabel*>(QStringLiteral("leVornixTitle")))
        keepLinkReadable(*title);
    for (const auto& [name, source] : {std::pair{"clientImage", ":/images/clientImage.svg"},
                                       std::pair{"brensoImage", ":/images/brensoImage.svg"}})
        if (auto* picture = controller.view()->findChild<QLabel*>(QString::fromLatin1(name)))
            showCrisp(*picture, QString::fromLatin1(source));
    if (auto* log = window.findChild<DeviceLogPane*>())
        connect(log, &DeviceLogPane::written, this,
                [this](const QString& path) { sayWritten(QStringLiteral("Device log"), path); });
    holdFieldHeights(*controller.view());

    // An item of 0 means that nothing is watched. The two handlers below test m_watchItem for this
    // reason: a reading or pass end shown outside a watch does not reach the chart.
    connect(&controller, &MasterViewController::watchChanged, this, &WindowTools::onWatchChanged);
    connect(&controller, &MasterViewController::readingShown, this, [this](std::int32_t value) {
        if (m_watchItem != 0) m_chart->addReading(value);
    });
    connect(&controller, &MasterViewController::passEndShown, this, [this](std::int32_t peak) {
        if (m_watchItem != 0) m_chart->addPassEnd(peak);
    });
    // Kept for later use: onWatchChanged() passes it to a new watch, and the settings file and the
    // comparison carry it too. An empty revision also counts as "not connected" in the File menu.
    connect(&controller, &MasterViewController::revisionShown, this,
            [this](const QString& r) { m_revision = r; });
    // Runs for each state shown, and every one but Connected ends the watch, searching and closing
    // included.
    connect(&controller, &MasterViewController::stateShown, this, [this](ConnectionState state) {
        if (state != Connected) {
            // The link is gone or going: so is the watch, cut short if the device was lost.
            if (m_controller->isAwaitingReturn() && m_watchItem != 0)
                m_chart->endWatch(std::string("device lost"));
            // Must follow the call with the reason: this ends the watch without one and sets
            // m_watchItem to 0, after which the test above would fail. When nothing is watched, it
            // returns at once.
            onWatchChanged(0);
            // m_deviceSettings keeps its values after a disconnect, so it cannot tell whether a
            // device is there. The cleared revision is what greys the Save and Load settings
            // actions.
            m_revision.clear();
        }
    });
    connect(&controller, &MasterViewController::settingsShown, this, &WindowTools::onSettingsShown);
    connect(&controller, &MasterViewController::updateFinished, this,
            &WindowTools::onUpdateFinished);
    // Two callbacks for the controller: the first lists the values typed but not written, the
    // second puts the device's values back in both panels.
    controller.setUnwrittenEdits({[this] { return unwrittenEdits(); },
                                  [this] {
                                      // false is the basic panel, true the advanced one.
                                      revert(false);
                                      revert(true);
                                  }});
}

WindowTools::~WindowTools() {
    // Both callbacks capture this, so the controller must let go of them before this object is
    // gone.
    if (m_controller) m_controller->setUnwrittenEdits({});  // they lived here
}

// Below the monitoring row, taking the height the window gives beyond the panels.
void WindowTools::placeChart() {
    // Inserts the box right after the monitoring group: if that is item 2 of the layout, the box
    // becomes item 3. If the group is not found in the layout, the box goes at the end. Its
    // stretch factor of 1 is what lets it take spare height.
    QWidget* view = m_controller->view();
    auto* layout = qobject_cast<QBoxLayout*>(view->layout());
    QWidget* monitoring = view->findChild<QWidget*>(QStringLiteral("monitoringGroup"));
    // A section like the others: a title over a box.
    auto* box = new QGroupBox(QStringLiteral("Chart"), view);  // owned by the view
    box->setObjectName(QStringLiteral("chartGroup"));
    // Copies the flat look of the monitoring group, so that both sections are drawn alike.
    if (monitoring)
        box->setFlat(qobject_cast<QGroupBox*>(monitoring) &&
                     qobject_cast<QGroupBox*>(monitoring)->isFlat());
    auto* boxLayout = new QVBoxLayout(box);
    m_chart = new StripChart(box);
    boxLayout->addWidget(m_chart);
    const int at = layout && monitoring ? layout->indexOf(monitoring) : -1;
    if (layout) layout->insertWidget(at < 0 ? layout->count() : at + 1, box, 1);
    // The window's fixed minimum predates the chart: grow it once the layouts have taken the
    // chart in, so the panels keep their size.
    QTimer::singleShot(0, m_window, [window = m_window] {
        // This runs from the event loop, after the constructor has returned, so the window is
        // tested again before it is used.
        if (!window) return;
        // expandedTo() takes the larger width and the larger height separately, so neither ever
        // shrinks. A minimum of 800 by 600 with a hint of 760 by 720 becomes 800 by 720.
        window->setMinimumSize(window->minimumSize().expandedTo(window->minimumSizeHint()));
        resizeWithinScreen(*window, window->size().expandedTo(window->sizeHint()));
    });
}

void WindowTools::addMenuItems() {
    // The new entries go in before Quit, in the order of the calls: export, separator, save, load,
    // separator. With no Quit action, Qt appends them at the end of the menu instead.
    QMenu* file = m_window->findChild<QMenu*>(QStringLiteral("fileMenu"));
    QAction* quit = m_window->findChild<QAction*>(QStringLiteral("quitAction"));
    if (file == nullptr) return;
    // Returns the action so that it can be kept in a member: the aboutToShow handler below
    // switches each one on or off.
    const auto add = [&](const QString& text, const char* name, void (WindowTools::*slot)()) {
        auto* action = new QAction(text, file);  // owned by the menu
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        file->insertAction(quit, action);
        return action;
    };
    m_exportAction = add(QStringLiteral("&Export readings…"), "exportReadingsAction",
                         &WindowTools::onExportChosen);
    file->insertSeparator(quit);
    m_saveSettingsAction = add(QStringLiteral("&Save settings to file…"), "saveSettingsAction",
                               &WindowTools::onSaveSettingsChosen);
    m_loadSettingsAction = add(QStringLiteral("&Load settings from file…"), "loadSettingsAction",
                               &WindowTools::onLoadSettingsChosen);
    file->insertSeparator(quit);
    // Offered when there is something to act on.
    connect(file, &QMenu::aboutToShow, this, [this] {
        const StripChart& chart = *m_chart;
        const WatchRecord* current = chart.history().current();
        // The same rule as in onExportChosen(): a running watch counts only once it has received a
        // reading, while a finished one is offered as it is.
        m_exportAction->setEnabled((current && current->receivedCount() > 0) ||
                                   chart.history().lastFinished());
        const bool connected = m_controller->deviceManager() && !m_revision.isEmpty();
        // Saving needs no free device, since it writes the values already held here. Loading
        // starts with a new read of the device, so it is also off while a job runs.
        m_saveSettingsAction->setEnabled(connected && m_deviceSettings.has_value());
        m_loadSettingsAction->setEnabled(connected && m_deviceSettings.has_value() &&
                                         !m_controller->isDeviceJobRunning());
    });
}

void WindowTools::addRevertButtons() {
    QWidget* view = m_controller->view();
    // Places the button two items before the end of its row. With a stretch, Refresh and Update in
    // the row, count() is 3 and Revert goes in at index 1. The lower limit of 0 covers a row with
    // fewer than two items. Returns null when the row is missing, and follow() below accepts that.
    const auto add = [&](const char* row, const char* name, bool advanced) -> QPushButton* {
        auto* layout = view->findChild<QBoxLayout*>(QString::fromLatin1(row));
        if (layout == nullptr || layout->parentWidget() == nullptr) return nullptr;
        // The two panels' Reverts are visible together: each its own letter.
        auto* button =
            new QPushButton(advanced ? QStringLiteral("Re&vert") : QStringLiteral("Rever&t"),
                            layout->parentWidget());  // owned by the panel
        button->setAccessibleName(advanced ? QStringLiteral("Revert, advanced settings")
                                           : QStringLiteral("Revert, basic settings"));
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QStringLiteral("Put back the values last read from the device"));
        connect(button, &QPushButton::clicked, this, [this, advanced] { revert(advanced); });
        // Before Refresh and Update, after the stretch that pushes them right.
        layout->insertWidget(std::max(0, layout->count() - 2), button);
        return button;
    };
    m_revertBasicButton = add("basicButtonRow", "revertBasicButton", false);
    m_revertAdvancedButton = add("advancedButtonRow", "revertAdvancedButton", true);
    // Revert is on while the panel has changes and its Refresh is on: never without a device,
    // nor beside a job.
    const auto follow = [&](QPushButton* revert, const char* refresh, const bool* changed) {
        auto* leader = view->findChild<QWidget*>(QString::fromLatin1(refresh));
        if (revert == nullptr || leader == nullptr) return static_cast<EnabledFollower*>(nullptr);
        // The flag is passed as a pointer, so the follower reads the member's value at the time it
        // is asked. A change of the flag sends no signal: updateChangedMarks() has to call
        // update() on the follower after setting it.
        return new EnabledFollower(*revert, *leader, [changed] { return *changed; });
    };
    m_revertBasicFollower = follow(m_revertBasicButton, "refreshBasicButton", &m_basicChanged);
    m_revertAdvancedFollower =
        follow(m_revertAdvancedButton, "refreshAdvancedButton", &m_advancedChanged);

    auto* basic = view->findChild<QGroupBox*>(QStringLiteral("basicGroup"));
    auto* advanced = view->findChild<QGroupBox*>(QStringLiteral("advancedGroup"));
    // The plain titles are saved before any mark is added. updateChangedMarks() builds each title
    // from these, so the suffix never piles up and disappears again when the edits are gone.
    if (basic) m_basicTitle = basic->title();
    if (advanced) m_advancedTitle = advanced->title();
    // textChanged is also sent when code sets the text, not only when the user types, so values
    // filled in by a revert or from a file update the marks too.
    for (const char* name :
         {"clockWiseBasicTextField", "counterClockWiseBasicTextField",
          "waitTimeHoursBasicTextField", "waitTimeMinutesBasicTextField", "motorTorqueTextField",
          "motorProtectionTextField", "detectionThresholdTextField"})
        if (auto* field = view->findChild<QLineEdit*>(QString::fromLatin1(name)))
            connect(field, &QLineEdit::textChanged, this, &WindowTools::updateChangedMarks);
    // A toggled box need not change any text, so the boxes start the comparison themselves.
    for (const char* name : {"clockWiseButton", "counterClockWiseButton"})
        if (auto* box = view->findChild<QCheckBox*>(QString::fromLatin1(name)))
            connect(box, &QCheckBox::toggled, this, &WindowTools::updateChangedMarks);
}

// A caption (a label naming its field) and a unit grey with their field, as the direction
// boxes do with theirs.
void WindowTools::greyCaptionsWithTheirFields() {
    QWidget* view = m_controller->view();
    // Only labels with a buddy are linked here. The units are paired with their fields by object
    // name in the table below.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (QWidget* field = label->buddy()) new EnabledFollower(*label, *field);  // owned by label
    const std::pair<const char*, const char*> units[] = {
        {"clockWiseUnitLabel", "clockWiseBasicTextField"},
        {"counterClockWiseUnitLabel", "counterClockWiseBasicTextField"},
        {"waitTimeHoursUnitLabel", "waitTimeHoursBasicTextField"},
        {"waitTimeMinutesUnitLabel", "waitTimeMinutesBasicTextField"},
    };
    for (const auto& [unit, field] : units) {
        auto* label = view->findChild<QWidget*>(QString::fromLatin1(unit));
        auto* leader = view->findChild<QWidget*>(QString::fromLatin1(field));
        if (label && leader) new EnabledFollower(*label, *leader);  // owned by the label
    }
}

void WindowTools::onWatchChanged(int item) {
    // Choosing the same item again must not cut the running recording in two.
    if (item == m_watchItem) return;
    m_watchItem = item;
    if (item == 0) {
        m_chart->endWatch();
        return;
    }
    // A switch from one item straight to another gets here with no endWatch() in between. The port
    // and revision are those known at this moment; a revision shown later does not reach this
    // watch from here.
    m_chart->beginWatch(quantityOf(item), portName().toStdString(), m_revision.toStdString());
}

// Gives an empty name when there is no controller, device manager or serial link. The local shared
// pointers keep the manager and the link alive during the call.
QString WindowTools::portName() const {
    const std::shared_ptr<DeviceManager> mngr =
        m_controller ? m_controller->deviceManager() : nullptr;
    const std::shared_ptr<SerialManager> serial = mngr ? mngr->getSerialManager() : nullptr;
    return serial ? QString::fromStdString(serial->getPort()) : QString();
}

void WindowTools::onSettingsShown(const SettingsData& settings) {
    // Replaces the whole baseline, so every field is compared afresh, including those in the panel
    // the user was not working in.
    m_deviceSettings = settings;
    updateChangedMarks();
}

// A confirmed save is what the device now has: the field is no longer "changed".
void WindowTools::onUpdateFinished(const std::vector<SaveResult>& results) {
    if (!m_deviceSettings) return;
    for (const SaveResult& r : results) {
        // Other outcomes leave the baseline as it was. If the device holds 50 and a write of 60 is
        // not confirmed, the field stays marked and Revert still brings back 50.
        if (r.outcome != SaveOutcome::Saved) continue;
        // Takes the value that was written, not what the field shows now, so an edit made while
        // the update ran stays marked as changed.
        setSettingValue(*m_deviceSettings, r.write.id, r.write.value);
    }
    updateChangedMarks();
}

std::optional<std::uint16_t> WindowTools::fieldValue(SettingId id) const {
    return valueInFields(*m_controller->view(), id);
}

// Puts one value into its field(s) as a settings read would; a direction turned off is turned
// back on for a value other than 0 (its box's own action enables the field).
void WindowTools::showFieldValue(const SettingWrite& write) {
    // Only the fields change here; nothing is sent to the device.
    QWidget* view = m_controller->view();
    showInFields(*view, write);
    QCheckBox* on = directionBoxOf(*view, write.id);
    // click() rather than setChecked(), because only click() also emits clicked(). It is used only
    // on an unchecked box, since on a checked one it would turn the direction off. A value of 0
    // leaves the box as it is.
    if (on && write.value != 0 && !on->isChecked()) on->click();
}

void WindowTools::revert(bool advanced) {
    // Before the first settings read there is nothing to go back to, so the fields keep what they
    // show.
    if (!m_deviceSettings) return;
    for (const SettingInfo& setting : settingTable())
        if (setting.advanced == advanced)
            showFieldValue({setting.id, settingValue(*m_deviceSettings, setting.id)});
    // Settles the marks after the last field, whichever of the fields sent a signal on the way.
    updateChangedMarks();
}

void WindowTools::updateChangedMarks() {
    if (!m_controller) return;
    QWidget* view = m_controller->view();
    bool basicChanged = false;
    bool advancedChanged = false;
    // One pass marks each field and gathers one flag per panel: a single changed setting is enough
    // to set the flag of its panel.
    for (const SettingInfo& setting : settingTable()) {
        const std::optional<std::uint16_t> shown = fieldValue(setting.id);
        // Compares values and does not remember that a field was edited. With 50 on the device,
        // typing 60 marks the field and typing 50 again clears it. A field that yields no value is
        // not marked, and unwrittenEdits() leaves it out likewise.
        const bool changed =
            m_deviceSettings && shown && *shown != settingValue(*m_deviceSettings, setting.id);
        (setting.advanced ? advancedChanged : basicChanged) |= changed;
        for (QLineEdit* field : fieldsOf(*view, setting.id)) markChanged(field, changed);
    }
    const QString suffix = QStringLiteral(" (changed, not written)");
    if (auto* basic = view->findChild<QGroupBox*>(QStringLiteral("basicGroup")))
        basic->setTitle(basicChanged ? m_basicTitle + suffix : m_basicTitle);
    if (auto* advanced = view->findChild<QGroupBox*>(QStringLiteral("advancedGroup")))
        advanced->setTitle(advancedChanged ? m_advancedTitle + suffix : m_advancedTitle);
    // The members must be set before the followers are updated, since these read them through the
    // pointers given in addRevertButtons(). A follower is null when its button or its Refresh was
    // not found.
    m_basicChanged = basicChanged;
    m_advancedChanged = advancedChanged;
    if (m_revertBasicFollower) m_revertBasicFollower->update();
    if (m_revertAdvancedFollower) m_revertAdvancedFollower->update();
}

// Uses the same comparison as updateChangedMarks(), over both panels, and returns the typed values
// as writes in the order of the setting table. The controller asks for this list, and
// loadSettingsFrom() uses it to carry edits across a read.
std::vector<SettingWrite> WindowTools::unwrittenEdits() const {
    std::vector<SettingWrite> edits;
    if (!m_deviceSettings) return edits;
    for (const SettingInfo& setting : settingTable()) {
        const std::optional<std::uint16_t> shown = fieldValue(setting.id);
        if (shown && *shown != settingValue(*m_deviceSettings, setting.id))
            edits.push_back({setting.id, *shown});
    }
    return edits;
}

bool WindowTools::isBasicChanged() const { return m_basicChanged; }

bool WindowTools::isAdvancedChanged() const { return m_advancedChanged; }

Result<void> WindowTools::exportReadings(const WatchRecord& record, const QString& path) {
    // The whole CSV text is built in memory before the file is written. A failure is returned to
    // the caller, and the status line speaks only of success.
    const std::string csv = readingsCsv(record);
    Result<void> written = writeFileAtomically(path, QByteArray::fromStdString(csv));
    if (written) sayWritten(QStringLiteral("Readings"), path);
    return written;
}

void WindowTools::sayWritten(const QString& what, const QString& path) {
    // Both values go into one arg() call, which replaces them in a single pass: a "%1" inside a
    // path is left as it stands.
    if (m_controller)
        m_controller->showStatusLine(
            QStringLiteral("%1 written to %2").arg(what, QDir::toNativeSeparators(path)));
}

void WindowTools::onExportChosen() {
    const WatchRecord* current = m_chart->history().current();
    // A watch that has not received a reading yet is treated as absent, so the last finished one
    // is then exported without a question.
    if (current && current->receivedCount() == 0) current = nullptr;
    const WatchRecord* finished = m_chart->history().lastFinished();
    const WatchRecord* chosen = current ? current : finished;
    if (chosen == nullptr) return;
    if (current && finished) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Export readings"),
                             QStringLiteral("Which watch do you want to export?"),
                             QMessageBox::Cancel, m_window);
        QPushButton* now = question.addButton(
            QStringLiteral("&Current (%1)").arg(QString::fromStdString(current->quantity().name)),
            QMessageBox::AcceptRole);
        QPushButton* last =
            question.addButton(QStringLiteral("&Last finished (%1)")
                                   .arg(QString::fromStdString(finished->quantity().name)),
                               QMessageBox::AcceptRole);
        question.setDefaultButton(now);
        question.exec();
        // Cancel, or closing the box, is neither button and ends the export. For Current, the
        // choice made above already holds.
        if (question.clickedButton() == last)
            chosen = finished;
        else if (question.clickedButton() != now)
            return;
    }
    // "Motor current" becomes "motor-current", so the suggestion reads vornix-motor-current-
    // followed by the local date and time, and a later export gets a different name.
    QString name = QString::fromStdString(chosen->quantity().name)
                       .toLower()
                       .replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString suggested =
        QStringLiteral("vornix-%1-%2.csv")
            .arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path =
        QFileDialog::getSaveFileName(m_window, QStringLiteral("Export readings"), suggested,
                                     QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    if (const auto exported = exportReadings(*chosen, path); !exported)
        showError(QStringLiteral("Readings not exported"),
                  QString::fromStdString(exported.message()));
}

Result<void> WindowTools::saveSettingsTo(const QString& path) {
    // The file gets the baseline, that is, what the device was last known to hold. Values typed
    // but not written are not part of it.
    if (!m_deviceSettings) return fail("No settings have been read from the device yet");
    // "saved": when the file was written, as the command line's backup says it.
    const SettingsFileContent content{
        m_revision.toStdString(), isoUtcTime(std::chrono::system_clock::now()), *m_deviceSettings};
    Result<void> written =
        writeFileAtomically(path, QByteArray::fromStdString(formatSettingsFile(content)));
    if (written) sayWritten(QStringLiteral("Settings"), path);
    return written;
}

void WindowTools::onSaveSettingsChosen() {
    const QString path = QFileDialog::getSaveFileName(
        m_window, QStringLiteral("Save settings to file"), QStringLiteral("vornix-settings.json"),
        QStringLiteral("Settings files (*.json);;All files (*)"));
    if (path.isEmpty()) return;
    if (const auto saved = saveSettingsTo(path); !saved)
        showError(QStringLiteral("Settings not saved"), QString::fromStdString(saved.message()));
}

void WindowTools::onLoadSettingsChosen() {
    const QString path =
        QFileDialog::getOpenFileName(m_window, QStringLiteral("Load settings from file"), QString(),
                                     QStringLiteral("Settings files (*.json);;All files (*)"));
    if (!path.isEmpty()) loadSettingsFrom(path);
}

// Returns whether the new read of the device was started. The comparison, or a message that the
// read failed, comes later through the callback.
bool WindowTools::loadSettingsFrom(const QString& path) {
    if (!m_deviceSettings || !m_controller->deviceManager()) {
        showError(
            QStringLiteral("Settings not loaded"),
            QStringLiteral("Connect to the device first: the file is compared with its settings."));
        return false;
    }
    // The file is parsed before the device is asked for anything, so an unusable file costs no
    // read and leaves the fields alone.
    auto parsed = readSettingsFile(path.toStdString());
    if (!parsed) {
        showError(QStringLiteral("Not a settings file"),
                  QStringLiteral("%1 cannot be used: %2. Nothing was written.")
                      .arg(path, QString::fromStdString(parsed.message())));
        return false;
    }
    // The device may have changed since its settings were last read: the comparison shows what
    // it holds now. Values typed but not written stay in their fields.
    const SettingsFileContent file = std::move(parsed).value();
    // Collected before the read starts, because a settings read puts the device's values into the
    // fields.
    const std::vector<SettingWrite> typed = unwrittenEdits();
    // The callback holds copies of the file and the edits, so it does not depend on this call's
    // local variables. The edits go back into their fields first, whether the read succeeded or
    // not, and are then marked against the current baseline.
    const bool reading = m_controller->readSettings([this, file, typed](bool read) {
        for (const SettingWrite& write : typed) showFieldValue(write);
        updateChangedMarks();
        if (!read) {
            showError(QStringLiteral("Settings not compared"),
                      QStringLiteral("The device's settings could not be read (it did not answer "
                                     "in full), so the file was not compared with them. Nothing "
                                     "was written."));
            return;
        }
        openComparison(file);
    });
    if (!reading)
        showError(QStringLiteral("Settings not loaded"),
                  QStringLiteral("The device is busy: load the file again once it has finished."));
    return reading;
}

void WindowTools::openComparison(const SettingsFileContent& file) {
    if (!m_deviceSettings) return;
    // Sets the baseline beside the file's values, each with its revision, and tells the dialog
    // whether the advanced settings are unlocked.
    auto* dialog = new SettingsComparisonDialog(
        *m_deviceSettings, m_revision, file.settings, QString::fromStdString(file.revision),
        m_controller->isAdvancedUnlocked(), m_window);  // owned by the window
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The ticked values are fetched when the dialog is accepted, while it still exists. Rejecting
    // it writes nothing.
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { writeFromFile(dialog->tickedWrites()); });
    // open() returns at once, so the writing is started by the signal and not by code after this
    // line.
    dialog->open();
}

// The file's values go into their fields (so the panels show what is written) and out through
// the Update path, with its result line and marks.
void WindowTools::writeFromFile(const std::vector<SettingWrite>& writes) {
    // Accepting with nothing ticked neither changes a field nor starts an update.
    if (writes.empty() || !m_controller) return;
    for (const SettingWrite& write : writes) showFieldValue(write);
    // The fields now differ from the baseline and count as changed until onUpdateFinished() gets
    // them back as saved. If the update does not start, they stay marked, and Revert can still
    // bring back the device's values.
    if (!m_controller->updateSettings(writes))
        showError(
            QStringLiteral("Settings not written"),
            QStringLiteral(
                "The device is busy or no longer connected; the fields show the file's values, "
                "nothing was written."));
}

void WindowTools::showError(const QString& title, const QString& text) {
    // Created on the heap because open() does not wait for the answer: the caller goes on while
    // the box is shown, and closing the box deletes it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok,
                                m_window);  // owned by the window
    box->setObjectName(QStringLiteral("toolsErrorBox"));
    box->setTextFormat(Qt::PlainText);  // it quotes a path and the file
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace vornix
