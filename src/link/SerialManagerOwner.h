// What the connection's supervisor needs from the object that owns it (the device model),
// declared in the link layer so that the link never includes the device model. The probe runs
// on the scan's probe threads, several at once; the state changes, the acceptance of the
// identity and the keep-alive on the supervisor's thread; onMonitorFrameReceived on the thread
// that read the frame. The owner outlives its link: it destroys the link (joining its threads)
// before it goes.
#pragma once

#include "link/Globals.h"
#include "support/FrameBuffer.h"

namespace vornix {

class Exchange;

class SerialManagerOwner {
public:
    virtual ~SerialManagerOwner() = default;

    // Announces a connection state (only changes are announced).
    virtual void setConnectionState(ConnectionState state) = 0;
    // The scan loop has ended: Disconnected is announced even when no other state was.
    virtual void announceScanEnded() = 0;
    // The revision read on a port the scan has just opened: what the device answered (the
    // revision), or empty when it gave no valid answer. Posts nothing: several ports are asked
    // at once, and only the one chosen is the device.
    virtual FrameBuffer probeIdentity(Exchange& exchange) = 0;
    // The chosen port's device answered `identity` to the probe: taken as the device's revision
    // (and posted), before Connected is announced.
    virtual void acceptIdentity(const FrameBuffer& identity) = 0;
    // The keep-alive's battery read on the held port; true when it answered.
    virtual bool keepAlive(Exchange& exchange) = 0;
    // A motor-test monitor frame ("IMEAS…", "MX…").
    virtual void onMonitorFrameReceived(const FrameBuffer& frame) = 0;
};

}  // namespace vornix
