// Fuzz target: the device model's reading of monitor frames (motor current "IMEAS: n" and the
// end of a test pass "MX:n"). Each input is one frame (with the terminator appended when its
// first byte is even); the events and messages must match the rule: recognised by "IMEAS" or
// "MX", the number freed by removing "IMEAS: " (or "MX:") and LF CR, then the numeric test.
#include "DeviceFixture.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::DeviceFixture fixture;
    fixture.reset();

    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1u) == 0) text += "\n\r";
    fixture.device().onMonitorFrameReceived(makeFrameBuffer(text));

    const auto events = fixture.events();
    const std::size_t nonNumeric = fixture.linesContaining(
        "DeviceManager onMonitorFrameReceived: Non numeric response content");
    fuzz::check(events.size() + nonNumeric <= 1, "one frame gave more than one outcome");
    if (!fuzz::isAscii(text)) return 0;  // how bytes above 127 read is the model's own choice

    const fuzz::MonitorOutcome expected = fuzz::referenceMonitor(text);
    if (expected.event != nullptr) {
        fuzz::check(events.size() == 1 && events[0].first == expected.event,
                    "expected one monitor event");
        fuzz::check(events[0].second == expected.value, "monitor value differs from the rule");
    } else {
        fuzz::check(events.empty(), "unexpected monitor event");
        fuzz::check((nonNumeric == 1) == expected.nonNumeric, "non-numeric message differs");
    }
    return 0;
}
