/*
 * Shows the device's and the file's value of each setting side by side and lets the user tick
 * which of the file's values to write. The constructor builds one row per entry of settingTable()
 * and stores the file's value at the same index in m_fileValues; tickedWrites() later pairs ticks
 * and values by row. The table items hold the state: the check mark says what is chosen, the
 * enabled flag what may be chosen. The dialog writes nothing itself and only hands out the list.
 */
#include "ui/SettingsComparisonDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/PaletteColours.h"

namespace vornix {

namespace {

// The test guards text[0], which an empty string does not have.
QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

SettingsComparisonDialog::SettingsComparisonDialog(const SettingsData& device,
                                                   const QString& deviceRevision,
                                                   const SettingsData& file,
                                                   const QString& fileRevision,
                                                   bool advancedUnlocked, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("settingsComparisonDialog"));
    setWindowTitle(QStringLiteral("Load settings from file"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("Tick the settings to write to the device. The ticked "
                                            "ones differ from what the device has."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_revisionWarning = new QLabel(this);
    m_revisionWarning->setObjectName(QStringLiteral("revisionWarningLabel"));
    m_revisionWarning->setTextFormat(Qt::PlainText);  // both revisions come from outside
    m_revisionWarning->setWordWrap(true);
    m_revisionWarning->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }")
                                         .arg(warningColour(palette()).name()));
    // A file without a revision gives no warning, as there is nothing to compare. A device without
    // one counts as different from a file that has one.
    if (!fileRevision.isEmpty() && fileRevision != deviceRevision) {
        m_revisionWarning->setText(
            QStringLiteral("The file was saved from firmware %1; this device has firmware %2. "
                           "Check each value before writing it.")
                .arg(fileRevision,
                     deviceRevision.isEmpty() ? QStringLiteral("unknown") : deviceRevision));
    } else {
        // The label's text stays empty here, so revisionWarning() returns an empty string.
        m_revisionWarning->hide();
    }
    layout->addWidget(m_revisionWarning);

    const auto& settings = settingTable();
    m_table = new QTableWidget(static_cast<int>(settings.size()), 3, this);
    m_table->setObjectName(QStringLiteral("comparisonTable"));
    m_table->setAccessibleName(QStringLiteral("Settings on the device and in the file"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("On the device"),
                                        QStringLiteral("In the file")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    bool anyLocked = false;
    for (int row = 0; row < static_cast<int>(settings.size()); ++row) {
        const SettingInfo& setting = settings[static_cast<std::size_t>(row)];
        const SettingId id = setting.id;
        const SettingWrite onDevice{id, settingValue(device, id)};
        const SettingWrite inFile{id, settingValue(file, id)};
        // Rows and values share their index, so the table must not be sorted or lose rows after
        // this.
        m_fileValues.push_back(inFile);
        const bool locked = setting.advanced && !advancedUnlocked;
        // A locked setting calls for the note only if it differs; one that equals the file has
        // nothing to unlock it for.
        anyLocked = anyLocked || (locked && onDevice != inFile);

        auto* name = new QTableWidgetItem(capitalised(settingName(id)));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        if (locked) {
            // Clearing this flag greys the name and stops the user from ticking it.
            // isRowTickable() reads it back, so it also keeps the row out of tickedWrites().
            flags &= ~Qt::ItemIsEnabled;
            name->setToolTip(
                QStringLiteral("Needs the access code: open the advanced settings first"));
        }
        name->setFlags(flags);
        // With 100 on the device and 120 in the file the row starts ticked, or unticked if it is
        // locked. With equal values it starts unticked, yet the user may still tick it and have it
        // written.
        name->setCheckState(!locked && onDevice != inFile ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(row, ColumnSetting, name);
        for (const auto& [column, write] :
             {std::pair{ColumnDevice, onDevice}, std::pair{ColumnFile, inFile}}) {
            auto* value = new QTableWidgetItem(settingValueText(write));
            value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setFlags(locked ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Both cells go bold, locked or not, so that a difference which cannot be ticked still
            // shows.
            if (onDevice != inFile) {
                QFont font = value->font();
                font.setBold(true);
                value->setFont(font);
            }
            m_table->setItem(row, column, value);
        }
    }
    m_table->resizeColumnsToContents();
    m_table->setMinimumWidth(460);
    // Adds up the row heights, the column header and 6 pixels so that the rows fit without
    // scrolling.
    m_table->setMinimumHeight(m_table->verticalHeader()->length() +
                              m_table->horizontalHeader()->height() + 6);
    layout->addWidget(m_table);
    if (anyLocked) {
        auto* note = new QLabel(
            QStringLiteral("Advanced settings that differ are greyed out: unlock them with the "
                           "access code to write them."),
            this);
        note->setObjectName(QStringLiteral("lockedNoteLabel"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_writeButton =
        buttons->addButton(QStringLiteral("&Write ticked settings"), QDialogButtonBox::AcceptRole);
    m_writeButton->setObjectName(QStringLiteral("writeTickedButton"));
    // Enter cancels rather than writes, unless another button has the focus.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only after the rows are filled: placing an item emits itemChanged too, and the
    // handler needs m_writeButton and a full set of items.
    connect(m_table, &QTableWidget::itemChanged, this, [this] { updateWriteButton(); });
    // The starting ticks were set before the connection, so the button is brought in line once by
    // hand. If no unlocked setting differs, it starts disabled.
    updateWriteButton();
}

void SettingsComparisonDialog::updateWriteButton() {
    m_writeButton->setEnabled(!tickedWrites().empty());
}

// Gives the file's values in table order. The enabled flag is tested besides the tick, so a locked
// row stays out whatever its check state.
std::vector<SettingWrite> SettingsComparisonDialog::tickedWrites() const {
    std::vector<SettingWrite> writes;
    for (int row = 0; row < rowCount(); ++row)
        if (isTicked(row) && isRowTickable(row))
            writes.push_back(m_fileValues[static_cast<std::size_t>(row)]);
    return writes;
}

int SettingsComparisonDialog::rowCount() const { return m_table->rowCount(); }

// The row must lie in 0..rowCount() - 1, since item() returns null outside the table. The same
// holds for the three row functions below.
QString SettingsComparisonDialog::cellText(int row, Column column) const {
    return m_table->item(row, column)->text();
}

bool SettingsComparisonDialog::isTicked(int row) const {
    return m_table->item(row, ColumnSetting)->checkState() == Qt::Checked;
}

// A locked row is left as it is, without notice. A change of the tick emits itemChanged, so the
// write button follows it just as it does for a click.
void SettingsComparisonDialog::setTicked(int row, bool ticked) {
    if (isRowTickable(row))
        m_table->item(row, ColumnSetting)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

bool SettingsComparisonDialog::isRowTickable(int row) const {
    return m_table->item(row, ColumnSetting)->flags().testFlag(Qt::ItemIsEnabled);
}

QString SettingsComparisonDialog::revisionWarning() const { return m_revisionWarning->text(); }

}  // namespace vornix
