// The device log pane (View > Device log): every line the process logs, as the Logger writes it
// (requests, replies, monitor frames, errors), with a level filter, Copy, Clear and Save to
// file; the last MAX_LINES lines are kept, and the view follows new lines unless the user has
// scrolled up (whatever the pane's size does meanwhile). Lines reach it from any thread through
// a Logger listener and are taken on the main thread (a queued call, then at most every
// TAKE_PAUSE while they keep coming); a hidden pane only keeps them and shows them when opened.
// Lines still go to standard error as before.
// Main thread only; owned by the main window (dock widget).
#pragma once

#include <QDockWidget>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Logger.h"

class QComboBox;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;

namespace vornix {

class DeviceLogPane : public QDockWidget {
    Q_OBJECT
public:
    static constexpr std::size_t MAX_LINES = 10'000;
    // A flood of lines is taken in batches this far apart.
    static constexpr int TAKE_PAUSE_MS = 100;

    explicit DeviceLogPane(QWidget* parent = nullptr);
    // A hidden pane docked at the bottom of `window`, opened and closed with View > Device log
    // (the View menu is made when the window has none). Owned by the window.
    static DeviceLogPane* addTo(QMainWindow& window);
    ~DeviceLogPane() override;
    DeviceLogPane(const DeviceLogPane&) = delete;
    DeviceLogPane& operator=(const DeviceLogPane&) = delete;

    // Lines at or above this level are shown (LOG_LEVEL_ERROR .. LOG_LEVEL_DEBUG).
    void setLevelFilter(std::int32_t level);
    std::int32_t levelFilter() const { return m_level; }

    // The lines shown (filtered), each without its line feed, control characters inside a line
    // shown as escapes (\n, \r, \xNN); and how many are kept in all.
    QStringList shownLines() const;
    std::size_t keptCount() const { return m_lines.size(); }
    // True while new lines scroll into view.
    bool isFollowing() const;

    // A recorded session's transcript (File > Open session…): `title`, then each line, kept as
    // information lines; the pane opens and shows information at least.
    void showTranscript(const std::string& title, const std::vector<std::string>& lines);

    // The selection, or every shown line when nothing is selected.
    void copyToClipboard();
    void clear();
    // Writes the shown lines (and says written); absent on success, else why nothing was
    // written.
    std::optional<QString> saveTo(const QString& path);

    // The level a line in the Logger's layout was logged at ("WARNING: ..." is a warning);
    // a line without a known prefix counts as information.
    static std::int32_t levelOf(const QString& line);

Q_SIGNALS:
    void written(const QString& path);  // the log was saved to `path`

private:
    struct Inbox;
    struct Line {
        std::int32_t level;
        QString text;  // as shown: without its line feed, control characters escaped
    };

    // Below the panels, or beside them when the screen is too short; the window grown to fit.
    static void fitIntoWindow(QMainWindow& window, DeviceLogPane& pane);
    void takeInbox();
    void append(const std::deque<std::string>& lines);
    void showAll();
    void showEvent(QShowEvent* event) override;
    // The scroll bar moved: by the user (follow while at the end) or by our own changes.
    void onScrolled(int value);
    void onScrollRangeChanged();
    void onSaveButtonPressed();

    std::shared_ptr<Inbox> m_inbox;
    std::deque<Line> m_lines;
    std::int32_t m_level = LOG_LEVEL_DEBUG;
    bool m_follow = true;      // the user has not scrolled up from the end
    bool m_adjusting = false;  // the pane itself is changing the text or the scroll bar
    bool m_textStale = false;  // lines came while hidden: the text is rebuilt when shown
    QTimer m_takePause;

    // Children of this pane (Qt parent tree).
    QPlainTextEdit* m_text = nullptr;
    QComboBox* m_levelBox = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_saveButton = nullptr;

    // Declared last, so it ends first: no line is handed to the inbox after the pane starts to go.
    Logger::ListenerRegistration m_registration;
};

}  // namespace vornix
