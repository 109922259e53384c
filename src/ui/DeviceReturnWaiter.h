// The window's wait for a lost device: DeviceReturnWatch's rule on the main thread's event loop.
// A socket notifier wakes it when a port folder changes and a single-shot timer when a candidate
// that did not answer is due again; it asks for a new search (lookAgain) only when a candidate
// port is there. Nothing blocks and nothing wakes while no candidate is there.
// Main thread only; owned by the controller.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vornix {

class DeviceReturnWatch;

class DeviceReturnWaiter : public QObject {
    Q_OBJECT
public:
    explicit DeviceReturnWaiter(QObject* parent = nullptr);
    ~DeviceReturnWaiter() override;
    DeviceReturnWaiter(const DeviceReturnWaiter&) = delete;
    DeviceReturnWaiter& operator=(const DeviceReturnWaiter&) = delete;

    // The ports a return is looked for on: exactly these (the window's network address) when
    // given, else the machine's candidate ports. Takes effect at the next watch().
    void setCandidates(std::optional<std::vector<std::string>> ports) {
        m_candidates = std::move(ports);
    }
    // Starts the port folders' watch (kept until end(), so that an entry made during a search
    // still wakes the next wait).
    void watch();
    // Waits for the next look, after a search that found nothing (or none yet). lookAgain
    // comes once, later, never from inside this call.
    void waitForNextLook();
    // The search asked for is under way: nothing wakes until the next waitForNextLook().
    void pause();
    // Ends the wait and the watch.
    void end();
    // True from watch() until end().
    bool isWatching() const { return m_watch != nullptr; }
    // True while a wake-up is armed (a folder change or the retry timer may ask for a look).
    bool isWaiting() const;

Q_SIGNALS:
    // A candidate port is there: search for the device now.
    void lookAgain();

private:
    void onWake();

    std::optional<std::vector<std::string>> m_candidates;
    std::unique_ptr<DeviceReturnWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_folderChanged;  // on m_watch's descriptor
    QTimer m_retry;
};

}  // namespace vornix
