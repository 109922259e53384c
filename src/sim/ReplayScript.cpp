#include "sim/ReplayScript.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "link/Globals.h"
#include "link/SessionTranscript.h"

namespace vornix::sim {

namespace {

using namespace std::chrono_literals;

constexpr char kLineFeed = static_cast<char>(END_1);
constexpr char kCarriageReturn = static_cast<char>(END_2);

// After the last opening's hang-up the port comes back this long after the recording ended,
// for the next run.
constexpr Micros kBackForTheNextRun = 1s;

enum class LineKind { Reply, Monitor };

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A monitor line of the motor test ("IMEAS: ...", "MX:..."), after the carriage return that
// ends the line before it; nullopt for a line of line ends only (it goes with the one before).
std::optional<LineKind> kindOf(std::string_view line) {
    const auto start = line.find_first_not_of("\r\n");
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    const bool monitor =
        startsWith(line, MONITOR_MOTOR_PREFIX) || startsWith(line, MONITOR_MOTOR_DONE_PREFIX);
    return monitor ? LineKind::Monitor : LineKind::Reply;
}

// One read of the tool and what it may be timed from.
struct Chunk {
    std::int64_t at = 0;
    std::string data;
    ReplayAnchor reply = 0;             // the last request before it (0: the opening)
    std::optional<ReplayAnchor> motor;  // the last motor-test request before it
};

// Collects one opening's events, then times every piece of what came back.
class ConnectionBuilder {
public:
    ConnectionBuilder(std::uint64_t number, std::int64_t openedAt) : m_openedAt(openedAt) {
        m_out.number = number;
    }

    void write(std::int64_t at, std::string_view data) {
        // A carriage return written apart from its line feed still belongs to that request.
        while (m_writing.empty() && !data.empty() && data.front() == kCarriageReturn &&
               !m_out.requests.empty() && m_out.requests.back().bytes.back() == kLineFeed) {
            m_out.requests.back().bytes.push_back(kCarriageReturn);
            data.remove_prefix(1);
        }
        m_writing.append(data);
        for (std::string& bytes : cutRequests(m_writing)) {
            if (!bytes.empty() && static_cast<std::uint8_t>(bytes.front()) == TEST_MOTOR_REQ) {
                m_lastMotor = m_out.requests.size() + 1;
            }
            m_out.requests.push_back(
                {std::move(bytes), {}, Micros(std::max<std::int64_t>(0, at - m_openedAt))});
            m_requestAt.push_back(at);
        }
    }

    void read(std::int64_t at, std::string data) {
        m_chunks.push_back({at, std::move(data), m_out.requests.size(), m_lastMotor});
    }

    void hangUp(std::int64_t at) {
        if (m_hungUpAt) return;
        m_hungUpAt = at;
        m_out.hangUp =
            ReplayHangUp{m_out.requests.size(), Micros(std::max<std::int64_t>(0, at - m_openedAt))};
    }

    std::optional<std::int64_t> hungUpAt() const { return m_hungUpAt; }
    std::int64_t openedAt() const { return m_openedAt; }

    ReplayConnection finish() {
        // What the tool wrote without a line feed at the end is a request all the same.
        if (!m_writing.empty()) {
            const std::int64_t at = m_requestAt.empty() ? m_openedAt : m_requestAt.back();
            m_out.requests.push_back({std::move(m_writing), {}, Micros(at - m_openedAt)});
            m_requestAt.push_back(at);
        }
        placeOutputs();
        return std::move(m_out);
    }

private:
    std::int64_t timeOf(ReplayAnchor anchor) const {
        return anchor == 0 ? m_openedAt : m_requestAt[anchor - 1];
    }

    std::vector<ReplayOutput>& outputsOf(ReplayAnchor anchor) {
        return anchor == 0 ? m_out.atOpen : m_out.requests[anchor - 1].outputs;
    }

    // The kind of each line of everything read, by the offset where the line ends.
    std::vector<std::pair<std::size_t, LineKind>> lineKinds() const {
        std::string all;
        for (const Chunk& chunk : m_chunks) all += chunk.data;
        std::vector<std::pair<std::size_t, LineKind>> lines;
        LineKind previous = LineKind::Reply;
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t lf = all.find(kLineFeed, start);
            const std::size_t end = lf == std::string::npos ? all.size() : lf + 1;
            previous = kindOf(std::string_view(all).substr(start, end - start)).value_or(previous);
            lines.emplace_back(end, previous);
            start = end;
        }
        return lines;
    }

    // Each read goes to the request it answers (a monitor line: to the motor test's request),
    // cut where a line of another kind begins.
    void placeOutputs() {
        const auto lines = lineKinds();
        std::size_t line = 0;
        std::size_t offset = 0;
        for (const Chunk& chunk : m_chunks) {
            std::optional<ReplayAnchor> lastAnchor;
            for (std::size_t at = 0; at < chunk.data.size();) {
                while (lines[line].first <= offset + at) ++line;
                const std::size_t end = std::min(chunk.data.size(), lines[line].first - offset);
                const ReplayAnchor anchor = lines[line].second == LineKind::Monitor
                                                ? chunk.motor.value_or(chunk.reply)
                                                : chunk.reply;
                const std::string piece = chunk.data.substr(at, end - at);
                std::vector<ReplayOutput>& outputs = outputsOf(anchor);
                if (lastAnchor == anchor) {
                    outputs.back().bytes += piece;
                } else {
                    const auto delay = std::max<std::int64_t>(0, chunk.at - timeOf(anchor));
                    outputs.push_back({piece, Micros(delay)});
                    lastAnchor = anchor;
                }
                at = end;
            }
            offset += chunk.data.size();
        }
    }

    ReplayConnection m_out;
    std::int64_t m_openedAt;
    std::vector<std::int64_t> m_requestAt;
    std::string m_writing;
    std::vector<Chunk> m_chunks;
    std::optional<ReplayAnchor> m_lastMotor;
    std::optional<std::int64_t> m_hungUpAt;
};

// The port of the openings that received the most bytes (the first opened, on a tie).
Result<std::string> devicePort(const SessionLog& log) {
    std::map<std::uint64_t, std::string> portOf;
    std::vector<std::string> order;
    std::map<std::string, std::size_t> received;
    for (const SessionEvent& event : log.events) {
        if (event.kind == SessionEventKind::Open || event.kind == SessionEventKind::Attach) {
            portOf[event.connection] = event.port;
            if (received.emplace(event.port, 0).second) order.push_back(event.port);
        } else if (event.kind == SessionEventKind::Read && portOf.count(event.connection) > 0) {
            received[portOf[event.connection]] += event.data.size();
        }
    }
    if (order.empty()) return fail("the recording opened no port");
    return *std::max_element(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return received[a] < received[b];
    });
}

}  // namespace

std::vector<std::string> cutRequests(std::string& pending) {
    std::vector<std::string> requests;
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find(kLineFeed, start)) != std::string::npos;) {
        std::size_t end = lf + 1;
        if (end < pending.size() && pending[end] == kCarriageReturn) ++end;
        requests.push_back(pending.substr(start, end - start));
        start = end;
    }
    pending.erase(0, start);
    return requests;
}

Result<ReplayScript> buildReplayScript(const SessionLog& log) {
    ReplayScript script;
    auto port = devicePort(log);
    if (!port) return port.error();
    script.port = std::move(port).value();

    std::map<std::uint64_t, ConnectionBuilder> open;  // by "conn"
    std::vector<ConnectionBuilder> done;
    std::vector<std::int64_t> failedOpens;
    std::int64_t lastTime = 0;
    for (const SessionEvent& event : log.events) {
        lastTime = std::max(lastTime, event.micros);
        if (event.kind == SessionEventKind::Open || event.kind == SessionEventKind::Attach) {
            if (event.port == script.port)
                open.emplace(event.connection, ConnectionBuilder(event.connection, event.micros));
            continue;
        }
        if (event.kind == SessionEventKind::OpenFailed) {
            if (event.port == script.port) failedOpens.push_back(event.micros);
            continue;
        }
        const auto found = open.find(event.connection);
        if (found == open.end()) continue;  // another port's, or none
        ConnectionBuilder& builder = found->second;
        switch (event.kind) {
            case SessionEventKind::Write:
                builder.write(event.micros, event.data);
                break;
            case SessionEventKind::Read:
                builder.read(event.micros, event.data);
                break;
            case SessionEventKind::HangUp:
                builder.hangUp(event.micros);
                break;
            case SessionEventKind::Close:
                done.push_back(std::move(builder));
                open.erase(found);
                break;
            default:
                break;
        }
    }
    for (auto& [number, builder] : open) done.push_back(std::move(builder));
    std::sort(done.begin(), done.end(),
              [](const auto& a, const auto& b) { return a.openedAt() < b.openedAt(); });

    for (std::size_t k = 0; k < done.size(); ++k) {
        const auto hungUpAt = done[k].hungUpAt();
        std::int64_t away = 0;
        if (hungUpAt && k + 1 < done.size()) {
            // Back between the last open that failed and the one that worked.
            const std::int64_t reopened = done[k + 1].openedAt();
            std::int64_t lastFailed = *hungUpAt;
            for (const std::int64_t failed : failedOpens) {
                if (failed > lastFailed && failed < reopened) lastFailed = failed;
            }
            away = (lastFailed - *hungUpAt) + (reopened - lastFailed) / 2;
        } else if (hungUpAt) {
            away = (lastTime - *hungUpAt) + kBackForTheNextRun.count();
        }
        ReplayConnection connection = done[k].finish();
        connection.awayAfterHangUp = Micros(std::max<std::int64_t>(0, away));
        script.connections.push_back(std::move(connection));
    }
    return script;
}

// ---- matching ------------------------------------------------------------------------------

ReplayMatcher::ReplayMatcher(const ReplayScript& script, std::size_t connection)
    : m_script(script),
      m_connection(script.connections.at(connection)),
      m_done(m_connection.requests.size(), false) {}

std::optional<std::size_t> ReplayMatcher::expected() const {
    const auto next = std::find(m_done.begin(), m_done.end(), false);
    if (next == m_done.end()) return std::nullopt;
    return static_cast<std::size_t>(next - m_done.begin());
}

std::string ReplayMatcher::label(std::size_t index) const {
    return "connection " + std::to_string(m_connection.number) + ", request " +
           std::to_string(index + 1);
}

ReplayMatcher::Answer ReplayMatcher::match(const std::string& bytes) {
    m_asked = true;
    Answer answer;
    const auto& requests = m_connection.requests;
    auto next = expected();
    if (next && requests[*next].bytes != bytes && m_outOfOrder) {
        // Passed over twice now: those requests were not asked, and the replay goes on
        // after the one answered out of order.
        for (std::size_t i = *next; i < *m_outOfOrder; ++i) {
            if (m_done[i]) continue;
            m_done[i] = true;
            answer.reports.push_back(label(i) + " (\"" + escapedBytes(requests[i].bytes) +
                                     "\") was not asked");
        }
        next = expected();
    }
    m_outOfOrder.reset();
    if (next && requests[*next].bytes == bytes) {
        m_done[*next] = true;
        answer.request = &requests[*next];
        answer.anchor = *next + 1;
        return answer;
    }

    std::string report =
        (next ? label(*next)
              : "connection " + std::to_string(m_connection.number) + ", after the last request") +
        ": expected " + (next ? "\"" + escapedBytes(requests[*next].bytes) + "\"" : "nothing") +
        ", came \"" + escapedBytes(bytes) + "\"; ";
    for (std::size_t i = next.value_or(requests.size()); i < requests.size(); ++i) {
        if (m_done[i] || requests[i].bytes != bytes) continue;
        m_done[i] = true;
        m_outOfOrder = i;
        answer.request = &requests[i];
        answer.anchor = i + 1;
        answer.reports.push_back(report + "answered as request " + std::to_string(i + 1) +
                                 " (out of order)");
        return answer;
    }
    // The last time anywhere in the recording that the device was asked the same.
    for (auto c = m_script.connections.rbegin(); c != m_script.connections.rend(); ++c) {
        for (auto r = c->requests.rbegin(); r != c->requests.rend(); ++r) {
            if (r->bytes != bytes) continue;
            answer.request = &*r;
            const auto index = static_cast<std::size_t>(c->requests.rend() - r);
            answer.reports.push_back(report + "answered as connection " +
                                     std::to_string(c->number) + ", request " +
                                     std::to_string(index) + " (asked again)");
            return answer;
        }
    }
    answer.reports.push_back(report + "not in the recording: left unanswered");
    return answer;
}

bool ReplayMatcher::answeredUpTo(std::size_t count) const {
    return std::all_of(m_done.begin(), m_done.begin() + static_cast<std::ptrdiff_t>(count),
                       [](bool done) { return done; });
}

std::vector<std::size_t> ReplayMatcher::unanswered() const {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < m_done.size(); ++i) {
        if (!m_done[i]) left.push_back(i);
    }
    return left;
}

}  // namespace vornix::sim
