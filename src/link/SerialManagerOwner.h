// What the exchange and scan loop need from the object that owns them (the device model),
// declared in the link layer so that the link never includes the device model. The scan thread
// calls identifyDevice, keepAlive and the state changes; the read thread calls
// onMonitorFrameReceived. The owner is held by std::shared_ptr; the SerialManager refers back to
// it without owning it.
#pragma once

#include "link/Globals.h"
#include "support/FrameBuffer.h"

namespace vornix {

class SerialManagerOwner {
public:
    virtual ~SerialManagerOwner() = default;

    // Announces a connection state (only changes are announced).
    virtual void setConnectionState(ConnectionState state) = 0;
    // The scan loop has ended: Disconnected is announced even when no other state was.
    virtual void announceScanEnded() = 0;
    // The revision read that identifies the device on the channel just opened (the scan
    // thread's own exchange); true when the device answered it.
    virtual bool identifyDevice() = 0;
    // The keep-alive's battery read (the scan thread's own exchange); true when it answered.
    virtual bool keepAlive() = 0;
    // A motor-test monitor frame ("IMEAS…", "MX…"), on the read thread.
    virtual void onMonitorFrameReceived(const FrameBuffer& frame) = 0;
};

}  // namespace vornix
