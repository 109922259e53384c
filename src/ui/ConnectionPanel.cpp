/*
 * Puts the connection's state on the main view's widgets and, once the welcome sheet has been
 * made, on the sheet's as well; clicks go out as signals and change no state here. The one connect
 * button serves as Open, Save & Exit and Stop and emits the same signal for each, so the receiver
 * has to know the state. The times at which revision and battery arrived decide what is shown
 * without a device: a valid time means a greyed old value, an invalid one a dash.
 */
#include "ui/ConnectionPanel.h"

#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

#include "ui/DisplayFormat.h"
#include "ui/SheetPanel.h"
#include "ui/SteadySize.h"
#include "ui/ValueLabel.h"
#include "ui_MasterView.h"
#include "ui_WelcomePopupPanel.h"

namespace vornix {

ConnectionPanel::ConnectionPanel(Ui::MasterView& ui, QObject* parent) : QObject(parent), m_ui(ui) {
    // The status and the revision keep their room whatever they say: the bar's values never
    // move (a lost device's long status included).
    holdSteadySize(*ui.statusLabel, {QString::fromUtf8(DEVICE_LOST_TEXT)});
    // The sample has the longer form that showRevisionChange() writes, so that the label has room
    // for it from the start.
    holdSteadySize(*ui.revisionLabel, {QStringLiteral("Rev. 10.10 (was 10.10)")});
    connect(ui.connectButton, &QAbstractButton::clicked, this, &ConnectionPanel::connectPressed);
}

ConnectionPanel::~ConnectionPanel() = default;

void ConnectionPanel::openWelcomeSheet(QWidget& window) {
    // The sheet and its signal connection are made once; a second connection would emit
    // welcomeOpenPressed twice for one click. Later calls only reset the status and the progress
    // bar.
    if (!m_welcomeSheet) {
        auto* sheet = new SheetPanel(&window);  // owned by the main window
        m_welcomeUi = std::make_unique<Ui::WelcomePopupPanel>();
        m_welcomeUi->setupUi(sheet);
        m_welcomeSheet = sheet;
        connect(m_welcomeUi->welcomeOpenButton, &QAbstractButton::clicked, this,
                &ConnectionPanel::welcomeOpenPressed);
    }
    m_welcomeUi->welcomeStatusLabel->setText(QString());
    m_welcomeUi->welcomeScanningProgress->hide();
    // A window-modal sheet never holds off quitting here (SheetPanel quits when it is closed).
    static_cast<SheetPanel*>(m_welcomeSheet.data())->beginSheet();
}

QDialog* ConnectionPanel::welcomeSheet() const { return m_welcomeSheet; }

// Goes through the button's own click, so it ends in the same welcomeOpenPressed signal as a
// user's press. During a search Open is off and nothing happens.
void ConnectionPanel::pressWelcomeOpen() {
    if (m_welcomeUi && m_welcomeUi->welcomeOpenButton->isEnabled())
        m_welcomeUi->welcomeOpenButton->click();
}

// Changes the sheet only; the main view follows with showSearching(). Open goes off at once so
// that a second click cannot ask for another search.
void ConnectionPanel::showSearchBegun() {
    if (!m_welcomeUi) return;
    m_welcomeUi->welcomeOpenButton->setEnabled(false);
    startAnimation(*m_welcomeUi->welcomeScanningProgress);
    m_welcomeUi->welcomeStatusLabel->setText(QStringLiteral("Scanning..."));
}

// A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of a share done.
void ConnectionPanel::startAnimation(QProgressBar& progress) { progress.setRange(0, 0); }

// Any range that is not 0 to 0 ends the busy indicator; 0 of 1 leaves an empty bar.
void ConnectionPanel::stopAnimation(QProgressBar& progress) {
    progress.setRange(0, 1);
    progress.setValue(0);
}

void ConnectionPanel::showIdle(const QString& sheetText) {
    if (m_welcomeUi) {
        stopAnimation(*m_welcomeUi->welcomeScanningProgress);
        m_welcomeUi->welcomeScanningProgress->hide();
        m_welcomeUi->welcomeOpenButton->setEnabled(true);
        m_welcomeUi->welcomeStatusLabel->setText(sheetText);
    }
    m_ui.statusLabel->setText(QStringLiteral("Disconnected"));
    showValuesAsLastRead();
    m_ui.connectButton->setText(QStringLiteral("&Open"));
    m_ui.connectButton->setEnabled(true);
    stopAnimation(*m_ui.scanProgress);
    m_ui.scanProgress->hide();
}

void ConnectionPanel::showSearching() {
    if (m_welcomeUi) {
        startAnimation(*m_welcomeUi->welcomeScanningProgress);
        m_welcomeUi->welcomeScanningProgress->show();
        m_welcomeUi->welcomeOpenButton->setEnabled(false);
        m_welcomeUi->welcomeStatusLabel->setText(QStringLiteral("Scanning..."));
    }
    m_ui.statusLabel->setText(QStringLiteral("Scanning"));
    m_ui.connectButton->setEnabled(false);
    startAnimation(*m_ui.scanProgress);
    m_ui.scanProgress->show();
}

void ConnectionPanel::showConnected() {
    if (m_welcomeUi) {
        stopAnimation(*m_welcomeUi->welcomeScanningProgress);
        m_welcomeUi->welcomeScanningProgress->hide();
        m_welcomeUi->welcomeOpenButton->setEnabled(true);
        m_welcomeUi->welcomeStatusLabel->setText(QString());
        // The sheet's widgets are reset before it closes, because the same sheet is reused at the
        // next openWelcomeSheet(). The cast holds since m_welcomeSheet is only ever set to a
        // SheetPanel.
        static_cast<SheetPanel*>(m_welcomeSheet.data())->endSheet();
    }
    m_ui.statusLabel->setText(QStringLiteral("Connected"));
    m_ui.connectButton->setText(QStringLiteral("Save && E&xit"));  // reads "Save & Exit", Alt+X
    m_ui.connectButton->setEnabled(true);
    stopAnimation(*m_ui.scanProgress);
    m_ui.scanProgress->hide();
}

void ConnectionPanel::showAwaitingReturn() {
    m_ui.statusLabel->setText(QString::fromUtf8(DEVICE_LOST_TEXT));
    showValuesAsLastRead();
    m_ui.connectButton->setText(QStringLiteral("St&op"));  // Alt+O, the connect button's key
    m_ui.connectButton->setEnabled(true);
    // The status needs the room: the words and the Stop button say that the search goes on.
    stopAnimation(*m_ui.scanProgress);
    m_ui.scanProgress->hide();
}

void ConnectionPanel::showClosing() {
    m_ui.statusLabel->setText(QStringLiteral("Disconnecting"));
    // The button stays off until another state's display or setConnectEnabled() turns it on.
    m_ui.connectButton->setEnabled(false);
    startAnimation(*m_ui.scanProgress);
    m_ui.scanProgress->show();
}

void ConnectionPanel::setConnectEnabled(bool on) { m_ui.connectButton->setEnabled(on); }

void ConnectionPanel::showRevision(const QString& revision) {
    m_ui.revisionLabel->setText(revisionText(revision));
    m_ui.revisionLabel->setEnabled(true);
    clearRevisionChange();
    // Kept unformatted: showValuesAsLastRead() and showRevisionChange() build the label's text
    // from it anew.
    m_revision = revision;
    m_revisionReadAt = QDateTime::currentDateTime();
}

void ConnectionPanel::showBattery(std::int32_t raw) {
    ValueLabel* label = m_ui.batteryLevelLabel;
    label->setText(batteryLevelText(raw));
    // Undoes the greying and the "Last read at" texts that showValuesAsLastRead() leaves on the
    // label.
    label->setEnabled(true);
    label->setToolTip(QString());
    label->setAccessibleDescription(QString());
    m_batteryReadAt = QDateTime::currentDateTime();
}

// Greyed by the palette's own disabled colour, the time they were read in their tooltip.
void ConnectionPanel::showValuesAsLastRead() {
    // Must come before the loop, which writes its own tooltip to the same label. The revision's
    // text is rebuilt too, to drop a "(was ...)" ending; the battery's text has no such ending and
    // stays as it is.
    clearRevisionChange();
    m_ui.revisionLabel->setText(m_revisionReadAt.isValid() ? revisionText(m_revision)
                                                           : QStringLiteral("Rev. -"));
    if (!m_batteryReadAt.isValid()) m_ui.batteryLevelLabel->setText(QStringLiteral("- V"));
    const std::pair<QLabel*, QDateTime> values[] = {{m_ui.revisionLabel, m_revisionReadAt},
                                                    {m_ui.batteryLevelLabel, m_batteryReadAt}};
    for (const auto& [label, readAt] : values) {
        // A value never received keeps its dash and is not greyed. With a revision read at
        // 14:03:07 and no battery value, the revision gets "Last read at 14:03:07; the device is
        // not connected" and the battery shows "- V".
        if (!readAt.isValid()) continue;
        const QString when =
            QStringLiteral("Last read at %1; the device is not connected")
                .arg(QLocale().toString(readAt.time(), QStringLiteral("HH:mm:ss")));
        label->setEnabled(false);
        label->setToolTip(when);
        label->setAccessibleDescription(when);
    }
}

// Call it after showRevision(): it takes the new revision from m_revision, and showRevision()
// would wipe the note again. A change of "Firmware changed" gives the tooltip "Firmware changed
// while the device was away".
void ConnectionPanel::showRevisionChange(const QString& before, const QString& change) {
    ValueLabel* label = m_ui.revisionLabel;
    label->setText(QStringLiteral("%1 (was %2)").arg(revisionText(m_revision), before));
    label->setToolTip(change + QStringLiteral(" while the device was away"));
    label->setAccessibleDescription(label->toolTip());
}

// Clears the tooltip and description only; both callers write the label's text themselves.
void ConnectionPanel::clearRevisionChange() {
    m_ui.revisionLabel->setToolTip(QString());
    m_ui.revisionLabel->setAccessibleDescription(QString());
}

}  // namespace vornix
