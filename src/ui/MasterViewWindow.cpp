// What the controller adds to the main window once its view is in place: the status bar line
// that names the device job under way and the result of the last one (or, for a while, why a
// keystroke was refused), the Connection menu (MasterViewNetwork.cpp) and the Help menu (the
// guide and the connection check).
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>

#include "device/DeviceManager.h"
#include "ui/ConnectionCheckDialog.h"
#include "ui/DeviceWorker.h"
#include "ui/HelpViewer.h"
#include "ui/MasterViewController.h"
#include "ui/ValueLabel.h"
#include "ui_MasterView.h"

namespace vornix {

namespace {

// How long the reason for a refused keystroke stays in the status bar.
constexpr int REJECTION_MESSAGE_MS = 5000;

}  // namespace

void MasterViewController::attachToWindow(QMainWindow& window) {
    m_window = &window;
    QStatusBar* bar = window.statusBar();
    auto* line = new ValueLabel(bar);  // owned by the status bar
    line->setObjectName(QStringLiteral("statusLineLabel"));
    line->setTextFormat(Qt::PlainText);  // it may quote the device
    line->setAccessibleName(QStringLiteral("Last action"));
    line->setEliding(true);  // a long result is cut at the window's edge, whole in its tooltip
    bar->addWidget(line, 1);
    auto* progress = new QProgressBar(bar);
    progress->setObjectName(QStringLiteral("activityProgress"));
    progress->setRange(0, 0);  // busy, no amount
    progress->setTextVisible(false);
    progress->setMaximumSize(110, 12);
    progress->setAccessibleName(QStringLiteral("Working"));
    progress->hide();
    bar->addPermanentWidget(progress);
    m_statusLineLabel = line;
    m_activityProgress = progress;
    // The refusal's time is up: the status line says again what it said before.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (!message.isEmpty() || !m_refusalShown || !m_statusLineLabel) return;
        m_refusalShown = false;
        m_statusLineLabel->setText(m_lineBeforeRefusal);
    });

    if (auto* guide = window.findChild<QAction*>(QStringLiteral("guideAction")))
        connect(guide, &QAction::triggered, this, &MasterViewController::showHelp);
    if (auto* check = window.findChild<QAction*>(QStringLiteral("connectionCheckAction")))
        connect(check, &QAction::triggered, this, &MasterViewController::showConnectionCheck);
    addConnectionMenu(window);
    window.installEventFilter(this);
}

void MasterViewController::showStatusLine(const QString& text) {
    if (!m_statusLineLabel) return;
    m_refusalShown = false;
    m_statusLineLabel->setText(text);
    m_statusLineLabel->setAccessibleDescription(text);    // read out by screen readers on change
    if (m_window) m_window->statusBar()->clearMessage();  // a keystroke note gives way to news
}

void MasterViewController::showRefusal(const QString& why) {
    if (!m_window || !m_statusLineLabel) return;
    if (!m_refusalShown) m_lineBeforeRefusal = m_statusLineLabel->fullText();
    m_refusalShown = true;
    m_statusLineLabel->setText(why);
    m_window->statusBar()->showMessage(why, REJECTION_MESSAGE_MS);
}

QString MasterViewController::statusLine() const {
    return m_statusLineLabel && !m_refusalShown ? m_statusLineLabel->fullText()
                                                : m_lineBeforeRefusal;
}

void MasterViewController::showHelp() {
    QWidget* window = m_window ? static_cast<QWidget*>(m_window) : m_view->window();
    auto* viewer = window->findChild<HelpViewer*>();
    if (viewer == nullptr) viewer = new HelpViewer(window);  // owned by the main window
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void MasterViewController::showConnectionCheck() {
    QWidget* window = m_window ? static_cast<QWidget*>(m_window) : m_view->window();
    auto* dialog = window->findChild<ConnectionCheckDialog*>();
    if (dialog == nullptr) dialog = new ConnectionCheckDialog(window);  // owned by the main window
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->start();
}

}  // namespace vornix
