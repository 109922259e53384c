// The comparison shown before settings from a file are written: each setting with its value on
// the device and in the file, the rows that differ ticked, a warning when the file comes from
// another firmware revision. The advanced settings can be ticked only once the access code has
// opened them. Nothing is written here: the caller writes tickedWrites() after acceptance.
// Main thread; a window-modal sheet owned by its parent window.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "device/SettingsData.h"
#include "ui/SettingsUpdate.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace vornix {

class SettingsComparisonDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColumnSetting = 0, ColumnDevice = 1, ColumnFile = 2 };

    SettingsComparisonDialog(const SettingsData& device, const QString& deviceRevision,
                             const SettingsData& file, const QString& fileRevision,
                             bool advancedUnlocked, QWidget* parent);

    // The ticked rows as writes of the file's values, in the window's order.
    std::vector<SettingWrite> tickedWrites() const;

    // For tests: the table as shown.
    int rowCount() const;
    QString cellText(int row, Column column) const;
    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    bool isRowTickable(int row) const;
    // Empty when the revisions agree (or the file names none).
    QString revisionWarning() const;
    QPushButton* writeButton() const { return m_writeButton; }

private:
    void updateWriteButton();

    std::vector<SettingWrite> m_fileValues;  // per row
    QTableWidget* m_table = nullptr;         // children of the dialog
    QLabel* m_revisionWarning = nullptr;
    QPushButton* m_writeButton = nullptr;
};

}  // namespace vornix
