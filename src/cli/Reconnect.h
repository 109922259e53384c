// watch --reconnect: after the device is lost, wait for it to come back and connect again.
// The waiting follows DeviceReturnWatch, as the window's does: inotify on the port folders (no
// rescanning while no candidate is there), a silent candidate tried again at the scan's pace. Says
// on stderr that it waits, and when the device is back (with its revision when that changed). Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "cli/Arguments.h"

namespace vornix::cli {

class GracefulStop;
class Session;

// Connects a new session once a device answers again; null when a signal ended the wait
// (stop.signal() tells which). `lostRevision` is the revision of the device that was lost.
std::unique_ptr<Session> awaitDevice(const Options& options, const GracefulStop& stop,
                                     const std::string& lostRevision);

}  // namespace vornix::cli
