// The window's one state, and the one rule of how its events move it. MasterViewController keeps
// the state and sends every event through its transition(), which then shows the state reached.
//
//   state           what the window shows                                the scan reports
//   Idle            "Disconnected"; Open starts a search                 Disconnected
//   Searching       "Scanning", on the welcome sheet too                 Scanning
//   Ready           the device's values; every input on                  Connected
//   Working         a device job under way: the inputs off               Connected
//   MotorTest       the motor turns: the inputs off until the test ends  Connected
//   BackDuringJob   a device identified while a job begun before it      Connected
//                   still runs: the inputs off; its settings are read
//                   once that job ends
//   AwaitingReturn  "Device lost — waiting for it to come back…", Stop   Scanning, Disconnected
//   Closing         "Disconnecting": the port is being closed            Disconnecting
//
// Ready, Working, MotorTest and BackDuringJob hold an identified device (isConnected).
#pragma once

namespace vornix {

enum class WindowState {
    Idle,
    Searching,
    Ready,
    Working,
    MotorTest,
    BackDuringJob,
    AwaitingReturn,
    Closing,
};

enum class WindowEvent {
    SearchBegun,       // Open; a network address given; a port of the lost device appeared
    ScanSearching,     // the scan reports Scanning (after Connected: the device was lost)
    ScanIdentified,    // the scan reports Connected
    ScanClosing,       // the scan reports Disconnecting
    ScanEnded,         // the scan reports Disconnected
    StopPressed,       // Stop, while the window waits for a lost device
    SaveAndExitSent,   // the device saves and leaves: this connection ends
    JobStarted,        // a device job began on the worker
    JobEnded,          // the worker's job has ended and its result is shown
    MotorTestStarted,  // the user agreed: the motor turns
    MotorTestEnded,    // its second pass ended, it fell silent, or the watch was changed
};

// True in the states that hold an identified device.
constexpr bool isConnected(WindowState state) {
    return state == WindowState::Ready || state == WindowState::Working ||
           state == WindowState::MotorTest || state == WindowState::BackDuringJob;
}

// The state `event` leads to from `state`; `jobRunning`: a device job is under way on the
// worker (it may be one begun before a loss).
WindowState nextWindowState(WindowState state, WindowEvent event, bool jobRunning);

}  // namespace vornix
