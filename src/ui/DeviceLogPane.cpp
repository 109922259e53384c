#include "ui/DeviceLogPane.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>
#include <utility>

#include "ui/SafeFileWrite.h"
#include "ui/ScreenFit.h"

namespace vornix {

// Lines handed over by the logging threads, waiting for the main thread to take them.
struct DeviceLogPane::Inbox {
    std::mutex mutex;  // guards pending and armed
    std::deque<std::string> pending;
    bool armed = false;  // a take is queued or waits for its pause: no new call is queued
};

namespace {

struct LevelChoice {
    const char* title;
    std::int32_t level;
};
const LevelChoice LEVEL_CHOICES[] = {
    {"All (debug)", LOG_LEVEL_DEBUG},
    {"Information", LOG_LEVEL_INFO},
    {"Warnings", LOG_LEVEL_WARNING},
    {"Errors", LOG_LEVEL_ERROR},
};

// One logged line, one line in the pane: the final line feed goes, and control characters
// inside (a reply is logged with its LF CR terminator) are shown as escapes.
QString paneText(const std::string& line) {
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            shown += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            shown += QLatin1String("\\r");
        } else if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

DeviceLogPane::DeviceLogPane(QWidget* parent)
    : QDockWidget(QStringLiteral("Device log"), parent), m_inbox(std::make_shared<Inbox>()) {
    setObjectName(QStringLiteral("deviceLogPane"));
    toggleViewAction()->setText(QStringLiteral("&Device log"));

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    // No underlined letters here: the panels beside take every letter there is, and Tab
    // reaches these controls.
    auto* levelLabel = new QLabel(QStringLiteral("Level:"), content);
    m_levelBox = new QComboBox(content);
    m_levelBox->setObjectName(QStringLiteral("logLevelBox"));
    m_levelBox->setAccessibleName(QStringLiteral("Log level shown"));
    for (const LevelChoice& choice : LEVEL_CHOICES)
        m_levelBox->addItem(QString::fromLatin1(choice.title));
    levelLabel->setBuddy(m_levelBox);
    connect(m_levelBox, &QComboBox::activated, this,
            [this](int index) { setLevelFilter(LEVEL_CHOICES[index].level); });
    m_copyButton = new QPushButton(QStringLiteral("Copy"), content);
    m_copyButton->setObjectName(QStringLiteral("logCopyButton"));
    m_copyButton->setToolTip(QStringLiteral("Copy the selected lines, or all shown lines"));
    connect(m_copyButton, &QPushButton::clicked, this, &DeviceLogPane::copyToClipboard);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), content);
    m_clearButton->setObjectName(QStringLiteral("logClearButton"));
    connect(m_clearButton, &QPushButton::clicked, this, &DeviceLogPane::clear);
    m_saveButton = new QPushButton(QStringLiteral("Save to file..."), content);
    m_saveButton->setObjectName(QStringLiteral("logSaveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, &DeviceLogPane::onSaveButtonPressed);
    bar->addWidget(levelLabel);
    bar->addWidget(m_levelBox);
    bar->addStretch(1);
    bar->addWidget(m_copyButton);
    bar->addWidget(m_clearButton);
    bar->addWidget(m_saveButton);
    layout->addLayout(bar);

    m_text = new QPlainTextEdit(content);
    m_text->setObjectName(QStringLiteral("logText"));
    m_text->setAccessibleName(QStringLiteral("Device log"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setMaximumBlockCount(static_cast<int>(MAX_LINES));
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setMinimumHeight(120);
    layout->addWidget(m_text, 1);
    setWidget(content);
    QScrollBar* scroll = m_text->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, &DeviceLogPane::onScrolled);
    connect(scroll, &QScrollBar::rangeChanged, this, &DeviceLogPane::onScrollRangeChanged);
    m_takePause.setSingleShot(true);
    m_takePause.setInterval(TAKE_PAUSE_MS);
    connect(&m_takePause, &QTimer::timeout, this, &DeviceLogPane::takeInbox);

    // Holds the inbox, not the pane, except for the queued call: the registration ends first in
    // the destructor, and Qt drops calls still queued for a pane that is gone.
    m_registration =
        Logger::getInstance().addListener([inbox = m_inbox, pane = this](const std::string& line) {
            bool queue = false;
            {
                std::lock_guard lock(inbox->mutex);
                inbox->pending.push_back(line);
                if (inbox->pending.size() > MAX_LINES) inbox->pending.pop_front();
                queue = !std::exchange(inbox->armed, true);
            }
            if (queue)
                QMetaObject::invokeMethod(
                    pane, [pane] { pane->takeInbox(); }, Qt::QueuedConnection);
        });
}

DeviceLogPane* DeviceLogPane::addTo(QMainWindow& window) {
    auto* pane = new DeviceLogPane(&window);  // owned by the window
    window.addDockWidget(Qt::BottomDockWidgetArea, pane);
    pane->hide();
    QMenu* viewMenu = window.findChild<QMenu*>(QStringLiteral("viewMenu"));
    if (viewMenu == nullptr) {
        viewMenu = new QMenu(QStringLiteral("Vie&w"), window.menuBar());  // owned by the menu bar
        viewMenu->setObjectName(QStringLiteral("viewMenu"));
        // File, View, Help: before the Help menu when there is one.
        QMenu* help = window.findChild<QMenu*>(QStringLiteral("helpMenu"));
        window.menuBar()->insertMenu(help ? help->menuAction() : nullptr, viewMenu);
    }
    viewMenu->addAction(pane->toggleViewAction());
    // The window grows to make room for the pane rather than squeezing the settings beneath
    // their size (where a click would miss its button), but never past its screen: where the
    // screen is too short for the pane below the panels (a laptop's), it opens beside them.
    connect(pane, &QDockWidget::visibilityChanged, &window, [pane, &window](bool visible) {
        if (!visible || pane->isFloating() || window.isFullScreen()) return;
        // After the show has settled: docking anew from inside it would show the pane again.
        QTimer::singleShot(0, pane, [pane, window = QPointer<QMainWindow>(&window)] {
            if (window && pane->isVisible() && !pane->isFloating()) fitIntoWindow(*window, *pane);
        });
    });
    return pane;
}

void DeviceLogPane::fitIntoWindow(QMainWindow& window, DeviceLogPane& pane) {
    const QSize room = roomOnScreen(window);
    if (window.dockWidgetArea(&pane) == Qt::BottomDockWidgetArea &&
        window.minimumSizeHint().height() > room.height()) {
        window.addDockWidget(Qt::RightDockWidgetArea, &pane);
        pane.show();
    }
    if (!window.isMaximized())
        resizeWithinScreen(window, window.sizeHint().expandedTo(window.size()));
}

DeviceLogPane::~DeviceLogPane() {
    m_registration.reset();  // waits for a line being handed over; none comes afterwards
}

std::int32_t DeviceLogPane::levelOf(const QString& line) {
    if (line.startsWith(QLatin1String("ERROR: "))) return LOG_LEVEL_ERROR;
    if (line.startsWith(QLatin1String("WARNING: "))) return LOG_LEVEL_WARNING;
    if (line.startsWith(QLatin1String("DEBUG: "))) return LOG_LEVEL_DEBUG;
    return LOG_LEVEL_INFO;
}

void DeviceLogPane::takeInbox() {
    std::deque<std::string> lines;
    {
        std::lock_guard lock(m_inbox->mutex);
        lines.swap(m_inbox->pending);
        // None came during the pause: the next line queues a call again.
        if (lines.empty()) m_inbox->armed = false;
    }
    if (lines.empty()) return;
    append(lines);
    m_takePause.start();
}

void DeviceLogPane::append(const std::deque<std::string>& lines) {
    QStringList shown;
    for (const std::string& raw : lines) {
        Line line{0, paneText(raw)};
        line.level = levelOf(line.text);
        if (line.level <= m_level) shown.append(line.text);
        m_lines.push_back(std::move(line));
        if (m_lines.size() > MAX_LINES) m_lines.pop_front();
    }
    if (shown.isEmpty()) return;
    // A hidden pane lays out no lines: they are shown when it opens.
    if (!isVisible()) {
        m_textStale = true;
        return;
    }
    QScrollBar* scroll = m_text->verticalScrollBar();
    const int kept = scroll->value();
    const int keptMaximum = scroll->maximum();
    const bool adjusting = std::exchange(m_adjusting, true);
    m_text->appendPlainText(shown.join(QLatin1Char('\n')));
    // Lines at the end are followed; a view scrolled up stays on its lines, which move up by
    // as many as were dropped at the top.
    if (m_follow) {
        scroll->setValue(scroll->maximum());
    } else {
        const int dropped =
            std::max(0, keptMaximum + static_cast<int>(shown.size()) - scroll->maximum());
        scroll->setValue(std::max(0, kept - dropped));
    }
    m_adjusting = adjusting;
}

void DeviceLogPane::showTranscript(const std::string& title,
                                   const std::vector<std::string>& lines) {
    if (m_level < LOG_LEVEL_INFO) setLevelFilter(LOG_LEVEL_INFO);
    std::deque<std::string> batch{title};
    batch.insert(batch.end(), lines.begin(), lines.end());
    show();
    raise();
    append(batch);
}

bool DeviceLogPane::isFollowing() const { return m_follow; }

void DeviceLogPane::onScrolled(int value) {
    if (m_adjusting) return;
    m_follow = value >= m_text->verticalScrollBar()->maximum();
}

// The pane got smaller or the lines more: a view that followed stays at the end.
void DeviceLogPane::onScrollRangeChanged() {
    if (!m_follow) return;
    const bool adjusting = std::exchange(m_adjusting, true);
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
    m_adjusting = adjusting;
}

void DeviceLogPane::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    if (m_textStale) showAll();
}

void DeviceLogPane::setLevelFilter(std::int32_t level) {
    m_level = level;
    for (int i = 0; i < m_levelBox->count(); ++i)
        if (LEVEL_CHOICES[i].level == level) m_levelBox->setCurrentIndex(i);
    showAll();
}

void DeviceLogPane::showAll() {
    m_textStale = false;
    const bool adjusting = std::exchange(m_adjusting, true);
    m_text->setPlainText(shownLines().join(QLatin1Char('\n')));
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
    m_follow = true;
    m_adjusting = adjusting;
}

QStringList DeviceLogPane::shownLines() const {
    QStringList shown;
    for (const Line& line : m_lines)
        if (line.level <= m_level) shown.append(line.text);
    return shown;
}

void DeviceLogPane::copyToClipboard() {
    const QString selected = m_text->textCursor().selectedText();
    // A selection's line ends come back as paragraph separators.
    QGuiApplication::clipboard()->setText(
        selected.isEmpty()
            ? shownLines().join(QLatin1Char('\n')) + QLatin1Char('\n')
            : QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
}

void DeviceLogPane::clear() {
    m_lines.clear();
    m_text->clear();
    m_follow = true;
}

std::optional<QString> DeviceLogPane::saveTo(const QString& path) {
    const QStringList lines = shownLines();
    QString text = lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty()) text += QLatin1Char('\n');
    if (const auto saved = writeFileAtomically(path, text.toUtf8()); !saved)
        return QString::fromStdString(saved.message());
    Q_EMIT written(path);
    return std::nullopt;
}

void DeviceLogPane::onSaveButtonPressed() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the device log"), QStringLiteral("vornix-device.log"),
        QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    if (path.isEmpty()) return;
    if (const auto error = saveTo(path))
        QMessageBox::warning(this, QStringLiteral("Device log not saved"), *error);
}

}  // namespace vornix
