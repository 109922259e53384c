#include "cli/Station.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Session.h"
#include "cli/StationPorts.h"
#include "support/ErrorText.h"
#include "support/UniqueFd.h"

namespace vornix::cli {

namespace {

UnitOutcome provisionPort(const std::string& port, const Profile& profile) {
    Session session(port);
    if (!session.connect()) return unreachableUnit(port, noDeviceMessage(session.scanReport()));
    return provisionUnit(session, profile);
}

// How a unit's thread ended, for the station's loop.
struct UnitEnd {
    std::string port;
    bool recorded = true;
    std::exception_ptr error;  // the output failed (a reader gone, a full disk)
};

// The units' threads hand their ends over here; its descriptor is readable while some wait.
class UnitEnds {
public:
    UnitEnds() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    bool valid() const { return static_cast<bool>(m_event); }
    int fd() const { return m_event.get(); }

    void report(UnitEnd end) {
        {
            std::lock_guard lock(m_mutex);
            m_ends.push_back(std::move(end));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_event.get(), &one, sizeof one);
    }
    std::vector<UnitEnd> take() {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(m_event.get(), &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_ends, {});
    }

private:
    UniqueFd m_event;
    std::mutex m_mutex;  // guards m_ends
    std::vector<UnitEnd> m_ends;
};

struct UnderWay {
    // Its entry went while the unit ran: plugged in again, it is a new unit.
    bool vanished = false;
    std::jthread thread;
};

class Station {
public:
    Station(const StationPlan& plan, const Profile& profile, UnitLog& log)
        : m_plan(plan),
          m_profile(profile),
          m_log(log),
          m_filter(plan.port),
          m_arrivals(m_filter.folders()),
          m_wake(::epoll_create1(EPOLL_CLOEXEC)) {}

    // Why the station cannot wait for its units; empty when it can.
    std::string setUp() {
        if (!m_ends.valid() || !m_wake || !watch(m_ends.fd()) ||
            (m_arrivals.fd() >= 0 && !watch(m_arrivals.fd()))) {
            return errorText(errno);
        }
        return {};
    }

    int run() {
        const GracefulStop stop;
        bool outputClosed = false;
        for (const auto& path : m_arrivals.presentEntries()) consider(path);
        for (;;) {
            collectEnds();
            for (const auto& change : m_arrivals.takeChanges()) apply(change);
            if (stop.signal() != 0 || m_recordFailed || m_error) break;
            startUnits();
            if (m_plan.units && m_started >= *m_plan.units) break;
            if (stop.waitFor(m_arrivals.idleWait(), m_wake.get()) ==
                GracefulStop::Wake::OutputClosed) {
                outputClosed = true;
                break;
            }
        }
        // The units under way end first, each with its record and line.
        m_underWay.clear();
        collectEnds();
        if (m_error) std::rethrow_exception(m_error);
        if (outputClosed) throwOutputClosed();
        return m_log.exitStatus();
    }

private:
    bool watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(m_wake.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void consider(const std::string& path) {
        if (!m_filter.accepts(path) || m_handled.contains(path) ||
            std::find(m_waiting.begin(), m_waiting.end(), path) != m_waiting.end()) {
            return;
        }
        const auto running = m_underWay.find(path);
        if (running != m_underWay.end() && !running->second.vanished) return;
        m_waiting.push_back(path);
    }

    void apply(const PortChange& change) {
        if (change.present) {
            consider(change.path);
            return;
        }
        m_handled.erase(change.path);
        std::erase(m_waiting, change.path);
        const auto running = m_underWay.find(change.path);
        if (running != m_underWay.end()) running->second.vanished = true;
    }

    // In the order the ports appeared; a port whose earlier unit is still under way waits.
    void startUnits() {
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (m_underWay.size() >= m_plan.jobs || (m_plan.units && m_started >= *m_plan.units))
                return;
            if (m_underWay.contains(*it)) {
                ++it;
                continue;
            }
            const std::string port = *it;
            it = m_waiting.erase(it);
            const std::uint64_t number = ++m_started;
            m_underWay[port].thread = std::jthread([this, port, number] { runUnit(port, number); });
        }
    }

    // On the unit's own thread.
    void runUnit(const std::string& port, std::uint64_t number) {
        UnitEnd end{port, true, nullptr};
        try {
            end.recorded = m_log.add(number, provisionPort(port, m_profile));
        } catch (...) {
            end.error = std::current_exception();
        }
        m_ends.report(std::move(end));
    }

    void collectEnds() {
        for (auto& end : m_ends.take()) {
            const auto running = m_underWay.find(end.port);
            if (running != m_underWay.end()) {
                if (!running->second.vanished) m_handled.insert(end.port);
                m_underWay.erase(running);  // joins: the thread has nothing left to do
            } else {
                m_handled.insert(end.port);  // joined already, at the end of the run
            }
            if (!end.recorded) m_recordFailed = true;
            if (end.error && !m_error) m_error = end.error;
        }
    }

    const StationPlan& m_plan;
    const Profile& m_profile;
    UnitLog& m_log;
    const PortFilter m_filter;
    PortArrivals m_arrivals;
    UniqueFd m_wake;  // an epoll set: readable at a folder's change or a unit's end
    UnitEnds m_ends;  // before m_underWay: the threads report here until they are joined
    std::deque<std::string> m_waiting;
    std::set<std::string> m_handled;  // tried in this run, and its entry has not gone since
    std::map<std::string, UnderWay> m_underWay;
    std::uint64_t m_started = 0;
    bool m_recordFailed = false;
    std::exception_ptr m_error;
};

}  // namespace

int runStation(const StationPlan& plan, const Profile& profile, UnitLog& log) {
    Station station(plan, profile, log);
    if (const auto why = station.setUp(); !why.empty())
        return fail(EXIT_DEVICE_FAILED, "cannot wait for the units: " + why);
    return station.run();
}

}  // namespace vornix::cli
