// Fuzz target: the exchange's sorting of incoming frames (the read thread's handler), on an
// exchange over a port never opened whose monitor frames go to a device manager whose scan
// finds no port. The first input byte sets how many battery replies
// are awaited (0 to 3, the response list emptied as an exchange does before it sends); the
// rest is cut into frames (FuzzInput.h), LF CR appended to those whose length byte has bit 0x40
// set. Each frame must be logged as the rule sorts it: a monitor frame ("IMEAS"/"MX", ASCII)
// goes to the device model, then frames under the battery's reply letter are taken while fewer
// than awaited lie in the list, then a surplus frame is unsolicited when well formed and
// misformed otherwise.
#include "DeviceFixture.h"
#include "link/Exchange.h"
#include "link/SerialCommunication.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::DeviceFixture fixture;
    if (size == 0) return 0;
    const std::int32_t awaited = data[0] % 4;
    static const auto exchange = [] {
        auto made = std::make_shared<Exchange>(SerialCommunication::create());
        made->setMonitorHandler(
            [](const FrameBuffer& frame, bool) { fixture.device().onMonitorFrameReceived(frame); });
        return made;
    }();
    exchange->awaitReplies(READ_V_BATT_REQ, awaited);
    fixture.reset();

    std::size_t monitor = 0, response = 0, unsolicited = 0, misformed = 0, nonNumeric = 0;
    std::vector<std::pair<std::string, std::int64_t>> expectedEvents;
    std::size_t i = 1;
    while (i < size) {
        const std::uint8_t lengthByte = data[i++];
        const std::size_t take = std::min<std::size_t>(lengthByte % 64u, size - i);
        std::string text(reinterpret_cast<const char*>(data) + i, take);
        i += take;
        if ((lengthByte & 0x40u) != 0) text += "\n\r";

        if (fuzz::isAscii(text) && fuzz::isMonitorText(text)) {
            ++monitor;
            const fuzz::MonitorOutcome outcome = fuzz::referenceMonitor(text);
            if (outcome.event != nullptr) expectedEvents.emplace_back(outcome.event, outcome.value);
            if (outcome.nonNumeric) ++nonNumeric;
        } else if (response < static_cast<std::size_t>(awaited) && !text.empty() &&
                   text.front() == static_cast<char>(READ_V_BATT_RESP)) {
            ++response;
        } else if (fuzz::isAscii(text) &&
                   fuzz::referenceWellFormed(std::vector<std::uint8_t>(text.begin(), text.end()))) {
            ++unsolicited;
        } else {
            ++misformed;
        }
        // Posted as the port's read thread posts each line it has cut.
        EventCenter::defaultCenter().postNotification(ComOnIncomingFrame, &exchange->channel(),
                                                      EventPayload("data", makeFrameBuffer(text)));
    }

    fuzz::check(fixture.messagesStartingWith(" <= MONITOR : ") == monitor, "monitor frames");
    fuzz::check(fixture.messagesStartingWith(" <= RESPONSE : ") == response, "replies taken");
    fuzz::check(fixture.messagesStartingWith(" <= UNSOLICITED : ") == unsolicited,
                "unsolicited frames");
    fuzz::check(fixture.messagesStartingWith(
                    "Unsolicited incoming frame : Misformed frame received") == misformed,
                "misformed frames");
    fuzz::check(
        fixture.messagesStartingWith(
            "DeviceManager onMonitorFrameReceived: Non numeric response content") == nonNumeric,
        "non-numeric monitor frames");
    const auto events = fixture.events();
    fuzz::check(events.size() == expectedEvents.size(), "number of monitor events");
    for (std::size_t k = 0; k < events.size(); ++k) {
        fuzz::check(events[k].first == expectedEvents[k].first &&
                        events[k].second == expectedEvents[k].second,
                    "monitor event differs");
    }
    return 0;
}
