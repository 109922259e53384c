// Every wait and period of the link and the device model in one value, given at creation: the
// device's own time-outs by default; tests run the scan, keep-alive, loss and return paths at a
// fraction of real time with `scaled`.
#pragma once

#include <chrono>

namespace vornix {

struct Timing {
    using ms = std::chrono::milliseconds;
    ms replyTimeout{1000};            // allowed per awaited reply
    ms scanPause{1000};               // after each port that opened, and between scan passes
    ms keepAlivePeriod{3000};         // battery read while connected and otherwise idle
    ms sensorPollPeriod{1000};        // a watched sensor's reading
    ms motorTestSilenceCheck{3000};   // no monitor frame this long: the link is checked
    ms motorTestSilenceLimit{15000};  // no monitor frame this long: the motor test is over
    ms returnRetry{1000};             // a lost device's port is tried again this often

    // Every period multiplied by `factor` (at least 1 ms each).
    Timing scaled(double factor) const {
        Timing t = *this;
        for (ms* period : {&t.replyTimeout, &t.scanPause, &t.keepAlivePeriod, &t.sensorPollPeriod,
                           &t.motorTestSilenceCheck, &t.motorTestSilenceLimit, &t.returnRetry}) {
            const auto scaledCount =
                static_cast<ms::rep>(static_cast<double>(period->count()) * factor);
            *period = ms(scaledCount < 1 ? 1 : scaledCount);
        }
        return t;
    }
};

}  // namespace vornix
