#include "link/PortScanner.h"

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "link/Exchange.h"
#include "link/Globals.h"
#include "link/NetworkAddress.h"
#include "link/PortDiagnostics.h"
#include "link/SerialCommunication.h"
#include "support/Logger.h"

namespace vornix {

std::vector<std::string> getPorts(const std::optional<std::vector<std::string>>& fixedPorts) {
    if (fixedPorts) return *fixedPorts;
    std::vector<std::string> ports;
    for (auto& path : SerialCommunication::getSerialPortPaths()) {
        // The entry's own name: a folder named after the product makes no file in it a port.
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.find(PRODUCT_WORD) != std::string::npos) ports.push_back(std::move(path));
    }
    return ports;
}

namespace {

// The candidates of one pass, each opened and asked on a probe thread of its own, and the
// choice among their answers: the first in list order that answered, once every candidate
// ahead of it has had its full reply time.
class ProbeRound {
public:
    ProbeRound(const std::vector<std::string>& ports, const PortScanner::Probe& probe,
               const Timing& timing)
        : m_ports(ports), m_probe(probe), m_timing(timing), m_slots(ports.size()) {}

    // Runs the probes and waits for the choice (or the stop); every probe thread has ended and
    // every port but the one found is closed when it returns.
    PortScanner::Pass run(const std::stop_token& stop) {
        std::vector<std::jthread> probes;
        for (std::vector<std::size_t>& names : namesByNode()) {
            probes.emplace_back([this, names = std::move(names)] { probeInTurn(names); });
        }
        std::size_t settledAhead = 0;  // candidates settled before the choice, in list order
        std::optional<std::size_t> found;
        {
            std::unique_lock lock(m_mutex);
            // False only when stopped before the choice.
            const bool chosen =
                m_changed.wait(lock, stop, [&] { return choose(settledAhead, found); });
            // The candidates behind the one found (all of them after a stop) are not needed.
            const std::size_t keep = found ? *found + 1 : (chosen ? m_ports.size() : 0);
            for (std::size_t i = keep; i < m_slots.size(); ++i) {
                m_slots[i].dismissed = true;
                if (m_slots[i].exchange) m_slots[i].exchange->cancel();
            }
        }
        probes.clear();  // joins them

        PortScanner::Pass pass;
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            Slot& slot = m_slots[i];
            if (found && i == *found) {
                slot.candidate.outcome = ScanOutcome::Connected;
                pass.found = std::move(slot.exchange);
                pass.identity = slot.identity;
            } else if (slot.exchange) {
                slot.exchange->close();
            }
            if (i < settledAhead) pass.report.push_back(slot.candidate);
        }
        for (const ScanCandidate& candidate : pass.report) logOutcome(candidate);
        return pass;
    }

private:
    struct Slot {
        ScanCandidate candidate;
        std::shared_ptr<Exchange> exchange;  // while its port is open
        FrameBuffer identity;                // what the device answered, or empty
        bool settled = false;
        bool dismissed = false;  // no longer needed: its probe ends at once
    };

    // Under m_mutex: true once the choice is made; `settledAhead` counts the candidates in list
    // order settled without an answer (plus the one found), `found` is the one that answered.
    bool choose(std::size_t& settledAhead, std::optional<std::size_t>& found) const {
        settledAhead = 0;
        found.reset();
        for (const Slot& slot : m_slots) {
            if (!slot.settled) return false;
            ++settledAhead;
            if (slot.identity) {
                found = settledAhead - 1;
                return true;
            }
        }
        return true;  // every candidate settled, none answered
    }

    // The candidates grouped by the node they lead to, each group in list order: two names of
    // one port are asked one after the other (at once, the answers of the two would mix).
    std::vector<std::vector<std::size_t>> namesByNode() const {
        std::map<std::string, std::size_t> groupOf;
        std::vector<std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            const auto [entry, added] = groupOf.try_emplace(nodeKey(m_ports[i]), groups.size());
            if (added) groups.emplace_back();
            groups[entry->second].push_back(i);
        }
        return groups;
    }

    static std::string nodeKey(const std::string& path) {
        struct stat info {};
        if (isNetworkAddress(path) || ::stat(path.c_str(), &info) != 0) return "name " + path;
        return "node " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }

    // One node's names in list order, until one of them answers or the rest are not needed.
    void probeInTurn(const std::vector<std::size_t>& names) {
        for (const std::size_t index : names) {
            {
                std::lock_guard lock(m_mutex);
                if (m_slots[index].dismissed) return;
            }
            if (probeOne(index)) return;
        }
    }

    // True when the device on the port answered; a port whose device did not is closed again.
    bool probeOne(std::size_t index) {
        const std::string& path = m_ports[index];
        if (auto unfit = unfitCandidate(path)) {
            // Not handed to the driver at all, but as unopened as a port the driver refused.
            Logger::getInstance().logError("Device didn't open");
            settle(index, std::move(*unfit), nullptr);
            return false;
        }
        const auto channel = SerialCommunication::create();
        channel->setPortName(path);
        auto exchange = std::make_shared<Exchange>(channel);  // sorts frames from the first one
        if (const Result<void> started = channel->start(m_timing); !started) {
            exchange.reset();
            settle(index, diagnoseFailedOpen(path, started.error()), nullptr);
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_slots[index].dismissed) exchange->cancel();
            m_slots[index].exchange = exchange;
        }
        ScanCandidate candidate;
        candidate.path = path;
        candidate.outcome = ScanOutcome::Silent;
        FrameBuffer identity = m_probe(*exchange);
        const bool answered = static_cast<bool>(identity);
        if (!answered) {
            {
                std::lock_guard lock(m_mutex);
                m_slots[index].exchange.reset();
            }
            exchange->close();
        }
        settle(index, std::move(candidate), std::move(identity));
        return answered;
    }

    void settle(std::size_t index, ScanCandidate candidate, FrameBuffer identity) {
        {
            std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[index];
            slot.candidate = std::move(candidate);
            slot.identity = std::move(identity);
            slot.settled = true;
        }
        m_changed.notify_all();
    }

    static void logOutcome(const ScanCandidate& candidate) {
        // A port never opened is a failure to open, whatever kept it closed: said at error
        // level with the reason (busy and its holder, denied and the group, vanished, ...).
        const bool opened =
            candidate.outcome == ScanOutcome::Silent || candidate.outcome == ScanOutcome::Connected;
        const std::string clause = describeScanCandidate(candidate);
        if (opened) {
            Logger::getInstance().logDebug("SerialManager scan: %s", clause.c_str());
        } else {
            Logger::getInstance().logError("SerialManager scan: %s", clause.c_str());
        }
    }

    const std::vector<std::string>& m_ports;
    const PortScanner::Probe& m_probe;
    const Timing m_timing;
    std::mutex m_mutex;  // guards m_slots
    std::condition_variable_any m_changed;
    std::vector<Slot> m_slots;
};

}  // namespace

PortScanner::PortScanner(std::optional<std::vector<std::string>> fixedPorts, Timing timing)
    : m_fixedPorts(std::move(fixedPorts)), m_timing(timing) {}

PortScanner::Pass PortScanner::runPass(const Probe& probe, const std::stop_token& stop) const {
    const std::vector<std::string> ports = getPorts(m_fixedPorts);
    ProbeRound round(ports, probe, m_timing);
    // A stop ends the probes' waits at once, through their exchanges.
    return round.run(stop);
}

}  // namespace vornix
