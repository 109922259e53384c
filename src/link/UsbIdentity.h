// Which USB device a serial port is: its vendor and product ids and its serial number, read
// from udev (libudev) for the node the port's path leads to. Absent for a port that is not on
// USB (a built-in UART, a pseudo-terminal) or that udev does not know. No Qt; any thread.
#pragma once

#include <optional>
#include <string>

namespace vornix {

struct UsbIdentity {
    std::string vendorId;   // four hex digits, "0403"
    std::string productId;  // four hex digits, "6001"
    std::string serial;     // may be empty: not every adapter has one
    bool operator==(const UsbIdentity&) const = default;
};

std::optional<UsbIdentity> usbIdentityOf(const std::string& portPath);

}  // namespace vornix
