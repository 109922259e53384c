// What the window adds around the controller's panels: the strip chart below the monitoring row
// fed with what the panel shows, File > Export readings…, File > Save / Load settings to / from
// a file (the command line's settings file) with the comparison before anything is written,
// and in the settings panels the marks of fields edited but not written and a Revert button.
// It learns what happens from the controller's signals and writes only through the
// controller's Update path. Main thread only; held by AppDelegate next to the controller.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "device/SettingsData.h"
#include "support/Result.h"
#include "ui/EnabledFollower.h"
#include "ui/MotorTestVerdict.h"
#include "ui/SettingsUpdate.h"
#include "ui/StripChart.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QMainWindow;
class QPushButton;

namespace vornix {

class MasterViewController;

class SettingsComparisonDialog;
struct SettingsFileContent;

class WindowTools : public QObject {
    Q_OBJECT
public:
    // Call once the controller's view is in `window`.
    WindowTools(MasterViewController& controller, QMainWindow& window);
    ~WindowTools() override;
    WindowTools(const WindowTools&) = delete;
    WindowTools& operator=(const WindowTools&) = delete;

    StripChart& chart() { return *m_chart; }
    MotorTestVerdict& motorTestVerdict() { return *m_motorTestVerdict; }

    // The file operations without their file dialogs (the menu items ask for the path first);
    // absent on success, else the message shown to the user.
    // A file written says so in the status line ("Readings written to FILE").
    Result<void> exportReadings(const WatchRecord& record, const QString& path);
    Result<void> saveSettingsTo(const QString& path);
    // Checks the file; a bad one is refused with a message box (false returned). Otherwise
    // reads the device's settings and then opens the comparison (a SettingsComparisonDialog in
    // the window), whose acceptance writes the ticked rows; a read that fails says so instead.
    bool loadSettingsFrom(const QString& path);

    // True while the panel's fields differ from the last values read from the device.
    bool isBasicChanged() const;
    bool isAdvancedChanged() const;
    // The fields that differ from the last values read from the device, as an Update would
    // write them.
    std::vector<SettingWrite> unwrittenEdits() const;

private:
    void placeChart();
    void addMenuItems();
    void addRevertButtons();
    void greyCaptionsWithTheirFields();
    void onWatchChanged(int item);
    void onSettingsShown(const SettingsData& settings);
    void onUpdateFinished(const std::vector<SaveResult>& results);
    void onExportChosen();
    void onSaveSettingsChosen();
    void onLoadSettingsChosen();
    void openComparison(const SettingsFileContent& file);
    void writeFromFile(const std::vector<SettingWrite>& writes);
    // The panels' values as they would be written now.
    std::optional<std::uint16_t> fieldValue(SettingId id) const;
    void showFieldValue(const SettingWrite& write);
    void revert(bool advanced);
    void updateChangedMarks();
    void showError(const QString& title, const QString& text);
    void sayWritten(const QString& what, const QString& path);
    QString portName() const;

    QPointer<MasterViewController> m_controller;
    QPointer<QMainWindow> m_window;
    QPointer<StripChart> m_chart;                   // owned by the controller's view
    QPointer<MotorTestVerdict> m_motorTestVerdict;  // a child of this
    int m_watchItem = 0;
    QString m_revision;
    std::optional<SettingsData> m_deviceSettings;  // the last values read (or confirmed saved)
    QPointer<QAction> m_exportAction;              // owned by the window's menu
    QPointer<QAction> m_saveSettingsAction;
    QPointer<QAction> m_loadSettingsAction;
    QPointer<QPushButton> m_revertBasicButton;  // owned by the panels
    QPointer<QPushButton> m_revertAdvancedButton;
    QPointer<EnabledFollower> m_revertBasicFollower;  // children of the buttons
    QPointer<EnabledFollower> m_revertAdvancedFollower;
    bool m_basicChanged = false;  // a panel's fields differ from the values last read
    bool m_advancedChanged = false;
    QString m_basicTitle;
    QString m_advancedTitle;
};

}  // namespace vornix
