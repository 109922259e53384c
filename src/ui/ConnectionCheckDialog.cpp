/*
 * Runs a connection check away from the main thread and shows its report as fixed-width text under
 * a one-line summary. start() hands a copy of the check to the worker, whose outcome is either a
 * report or a failure text; showReport() writes the first into the view, while the second goes
 * into the summary alone. The text view is the one place where this dialog keeps the report, so
 * Copy and reportText() read it back from there.
 */
#include "ui/ConnectionCheckDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "link/SerialManager.h"
#include "support/PrintableText.h"
#include "ui/DeviceWorker.h"

namespace vornix {

ConnectionReport ConnectionCheckDialog::checkThisMachine() { return checkConnection(getPorts()); }

ConnectionCheckDialog::ConnectionCheckDialog(QWidget* window, Check check)
    : QDialog(window),
      m_check(std::move(check)),
      m_summary(new QLabel(this)),
      m_report(new QPlainTextEdit(this)),
      m_copy(nullptr),
      m_worker(std::make_unique<DeviceWorker>()) {
    setObjectName(QStringLiteral("connectionCheckDialog"));
    // The desktop adds the program's name to every title: it is not repeated here.
    setWindowTitle(QStringLiteral("Connection check"));
    resize(720, 460);
    m_summary->setObjectName(QStringLiteral("connectionCheckSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_report->setObjectName(QStringLiteral("connectionCheckReport"));
    m_report->setAccessibleName(QStringLiteral("Connection check report"));
    m_report->setReadOnly(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);  // the report's columns line up
    m_report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    m_copy->setObjectName(QStringLiteral("connectionCheckCopyButton"));
    m_copy->setToolTip(QStringLiteral("Copy the whole report, to paste it into a message"));
    // In a dialog, Enter can press an auto-default button, which here would overwrite the
    // clipboard unasked.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(reportText()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_report, 1);
    layout->addWidget(buttons);
}

// A check under way is left to end on its own (it holds only its copy of the check).
ConnectionCheckDialog::~ConnectionCheckDialog() = default;

namespace {

// Holds one of two results: a report with an empty failure, or no report and the exception's text.
struct CheckOutcome {
    std::optional<ConnectionReport> report;
    std::string failure;  // why there is no report
};

}  // namespace

void ConnectionCheckDialog::start() {
    const bool started = m_worker->run(
        QString(),
        [check = m_check]() -> CheckOutcome {
            // The exception becomes a value here, so that a failure reaches the second function
            // the same way a report does.
            try {
                return {check(), {}};
            } catch (const std::exception& e) {
                return {std::nullopt, e.what()};
            }
        },
        [this](const CheckOutcome& outcome) {
            if (outcome.report) {
                showReport(*outcome.report);
            } else {
                m_summary->setText(
                    QStringLiteral("The check could not be completed: %1")
                        .arg(QString::fromStdString(printableText(outcome.failure))));
            }
        });
    // A refused run returns before the display is touched, so what the check under way shows
    // stays. After an accepted one the old report goes and Copy is off until showReport() turns it
    // on again; a failed check therefore leaves an empty view and Copy disabled.
    if (!started) return;
    m_summary->setText(QStringLiteral("Checking the connection…"));
    m_report->clear();
    m_copy->setEnabled(false);
}

bool ConnectionCheckDialog::isChecking() const { return m_worker->isBusy(); }

QString ConnectionCheckDialog::reportText() const { return m_report->toPlainText(); }

void ConnectionCheckDialog::showReport(const ConnectionReport& report) {
    // Port names may hold anything: shown as `doctor` prints them, one line each.
    QStringList lines;
    // Each line is made printable before the join, so the line feeds that separate the lines are
    // added afterwards and stay real ones.
    for (const std::string& line : formatConnectionReport(report))
        lines << QString::fromStdString(printableText(line));
    m_report->setPlainText(lines.join(QLatin1Char('\n')));
    m_summary->setText(report.hasProblem()
                           ? QStringLiteral("Something stands in the way: each PROBLEM line has "
                                            "its fix below it.")
                           : QStringLiteral("Nothing stands in the way of the connection."));
    m_copy->setEnabled(true);
}

}  // namespace vornix
