// Runs the window's device jobs off the main thread, one at a time: a job's work runs on the
// worker's own thread and its result comes back to the main thread as a queued call, so the
// window keeps painting and taking clicks while the device takes its time. A job asked for while
// another runs is refused: clicks are not queued for later.
// Slow work that is no device work has instances of its own: the access code's check (the
// controller's second worker) and the connection check (its dialog's).
// Main thread: create, run, destroy. Owned by whoever creates it (the controller).
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace vornix {

class DeviceWorker : public QObject {
    Q_OBJECT
public:
    // What a job's work may call to say what it is doing now ("Saving motor speed…"); the text
    // reaches activityChanged on the main thread. Callable from the worker thread only.
    using Progress = std::function<void(const QString& activity)>;

    explicit DeviceWorker(QObject* parent = nullptr);
    // Refuses new jobs, drops a job not yet begun, and joins the thread: the job under way ends
    // first (a device job within one reply time-out once its device manager is stopped); its
    // result is dropped.
    ~DeviceWorker() override;
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Runs `work()` (or `work(progress)`) on the worker thread, then `done(result)` on the main
    // thread (`done()` when work returns nothing). Returns false, and runs nothing, while
    // another job is under way. `activity` names the job until its work reports otherwise.
    template <typename Work, typename Done>
    bool run(const QString& activity, Work work, Done done);

    bool isBusy() const { return m_busy; }
    QString activity() const { return m_activity; }

Q_SIGNALS:
    void busyChanged(bool busy);
    void activityChanged(const QString& activity);  // empty when the job has ended

private:
    using Finish = std::function<void()>;                // runs on the main thread
    using Job = std::function<Finish(const Progress&)>;  // runs on the worker thread

    // Shared with the worker thread and with the progress calls of its jobs.
    struct State {
        std::mutex mutex;  // guards every field below
        std::condition_variable_any changed;
        Job job;                           // the job waiting to start
        bool closing = false;              // the owner is going: take no more jobs
        DeviceWorker* receiver = nullptr;  // where results go; cleared by the destructor
    };

    bool start(const QString& activity, Job job);
    void finishJob(const Finish& finish);
    void setActivity(const QString& activity);
    static void threadWork(const std::stop_token& stopping, const std::shared_ptr<State>& state);
    // Queues `call` on the receiver's thread (main) unless the receiver is gone. Under s.mutex.
    static void postLocked(State& state, std::function<void(DeviceWorker&)> call);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::jthread m_thread;  // joined by the destructor
    bool m_busy = false;    // main thread only: from run() until the job's result has been handled
    QString m_activity;
};

template <typename Work, typename Done>
bool DeviceWorker::run(const QString& activity, Work work, Done done) {
    return start(activity,
                 [work = std::move(work),
                  done = std::move(done)](const Progress& progress) mutable -> Finish {
                     const auto call = [&] {
                         if constexpr (std::is_invocable_v<Work&, const Progress&>)
                             return work(progress);
                         else
                             return work();
                     };
                     using Result = decltype(call());
                     if constexpr (std::is_void_v<Result>) {
                         call();
                         return [done = std::move(done)]() mutable { done(); };
                     } else {
                         return [done = std::move(done), result = call()]() mutable {
                             done(std::move(result));
                         };
                     }
                 });
}

}  // namespace vornix
