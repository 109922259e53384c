// The questions before the user leaves what the device would lose: values typed in the panels but
// never written (at quit and at Save & Exit: write them first, discard them, or cancel), and an
// Update that no Save & Exit has followed (at quit). The device keeps unsaved writes until it is
// switched off, whatever happened to the link, so the second question is asked after a loss and
// a return too. Main thread only.
#include <QCloseEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

#include "ui/MasterViewController.h"

namespace vornix {

namespace {

QMessageBox* openQuestion(QWidget* parent, const char* name) {
    return parent ? parent->findChild<QMessageBox*>(QString::fromLatin1(name)) : nullptr;
}

// A window-modal warning with three answers: go on (only when offered; the default then), leave
// the changes behind, or cancel (the default otherwise, and Escape). Owned by `parent` until it
// closes; the caller connects its finished signal and opens it.
struct LeavingQuestion {
    QMessageBox* box;
    QPushButton* goOn;  // null when not offered
    QPushButton* leaveBehind;
};

LeavingQuestion makeLeavingQuestion(QWidget* parent, const char* name, const QString& title,
                                    const QString& text, const QString& informative,
                                    const QString& goOnLabel, const QString& leaveBehindLabel) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* goOn =
        goOnLabel.isEmpty() ? nullptr : box->addButton(goOnLabel, QMessageBox::AcceptRole);
    QPushButton* leaveBehind = box->addButton(leaveBehindLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(goOn ? goOn : cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    return {box, goOn, leaveBehind};
}

}  // namespace

bool MasterViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close || m_leaving)
        return QObject::eventFilter(watched, event);
    const bool unwritten = m_unwrittenEdits.list && !m_unwrittenEdits.list().empty();
    if (!unwritten && !m_unsavedOnDevice) return QObject::eventFilter(watched, event);
    event->ignore();
    if (unwritten) {
        // Once they are written or discarded, the close is tried again (and may ask the next
        // question: the device then has changes that are not saved).
        settleUnwrittenEdits([window = m_window] {
            if (window) window->close();
        });
    } else {
        askBeforeLeaving();
    }
    return true;
}

void MasterViewController::settleUnwrittenEdits(const std::function<void()>& then) {
    const std::vector<SettingWrite> edits =
        m_unwrittenEdits.list ? m_unwrittenEdits.list() : std::vector<SettingWrite>{};
    if (edits.empty()) {
        then();
        return;
    }
    QWidget* parent = m_window ? static_cast<QWidget*>(m_window) : m_view->window();
    if (openQuestion(parent, "unwrittenQuestion")) return;
    QStringList names;
    for (const SettingWrite& edit : edits) names << settingName(edit.id);
    const bool canWrite = isConnected(m_state) && m_shared->currentManager();
    const LeavingQuestion asked = makeLeavingQuestion(
        parent, "unwrittenQuestion", QStringLiteral("Values not written"),
        QStringLiteral("Typed but not written to the device: %1.")
            .arg(names.join(QStringLiteral(", "))),
        canWrite ? QStringLiteral("Write them to the device first, or discard them and keep the "
                                  "device's values.")
                 : QStringLiteral("The device is not connected: they cannot be written now."),
        canWrite ? QStringLiteral("&Write them first") : QString(),
        QStringLiteral("&Discard them"));
    QMessageBox* question = asked.box;
    QPushButton* write = asked.goOn;
    QPushButton* discard = asked.leaveBehind;
    connect(question, &QMessageBox::finished, this, [this, question, write, discard, edits, then] {
        QAbstractButton* chosen = question->clickedButton();
        if (chosen == discard) {
            if (m_unwrittenEdits.discard) m_unwrittenEdits.discard();
            then();
            return;
        }
        if (chosen != write || write == nullptr) return;
        const bool waitTime = std::any_of(edits.begin(), edits.end(), [](const SettingWrite& e) {
            return e.id == SettingId::CycleTimeout;
        });
        if (waitTime && !m_settings->isWaitTimeValid()) {
            showStatusLine(
                QStringLiteral("Nothing written: the wait time is longer than the device keeps"));
            return;
        }
        // Onward only when every value is on the device; otherwise the result line says which.
        const bool started = updateSettings(edits, [then](const std::vector<SaveResult>& results) {
            if (std::all_of(results.begin(), results.end(),
                            [](const SaveResult& r) { return r.outcome == SaveOutcome::Saved; }))
                then();
        });
        if (!started)
            showStatusLine(
                QStringLiteral("Nothing written: the device is busy or no longer connected"));
    });
    question->open();
}

// Quitting after an Update that no Save & Exit followed: the device would keep the changes only
// until it is switched off. Save & Exit is offered while the device is connected.
void MasterViewController::askBeforeLeaving() {
    if (m_window == nullptr || openQuestion(m_window, "unsavedQuestion")) return;
    const bool connected = isConnected(m_state) && m_shared->currentManager();
    const LeavingQuestion asked = makeLeavingQuestion(
        m_window, "unsavedQuestion", QStringLiteral("Unsaved changes"),
        QStringLiteral("The device has changes that are not saved."),
        connected ? QStringLiteral("Save & Exit stores them on the device and ends the connection.")
                  : QStringLiteral("The device is not connected: connect it again and press Save "
                                   "& Exit to store them, or quit and they are lost when it is "
                                   "switched off."),
        connected ? QStringLiteral("&Save && Exit") : QString(),
        QStringLiteral("&Quit without saving"));
    QMessageBox* question = asked.box;
    QPushButton* save = asked.goOn;
    QPushButton* quit = asked.leaveBehind;
    connect(question, &QMessageBox::finished, this, [this, question, save, quit] {
        QAbstractButton* chosen = question->clickedButton();
        QPointer<QMainWindow> window = m_window;
        if (chosen == quit) {
            m_leaving = true;
            if (window) window->close();
        } else if (chosen == save && save != nullptr) {
            saveAndExit([this, window](bool sent) {
                if (!sent || !window) return;  // the status line says why; the window stays
                m_leaving = true;
                window->close();
            });
        }
    });
    question->open();
}

}  // namespace vornix
