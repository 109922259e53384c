#include "ui/WindowState.h"

namespace vornix {

WindowState nextWindowState(WindowState state, WindowEvent event, bool jobRunning) {
    using S = WindowState;
    switch (event) {
        case WindowEvent::SearchBegun:
            return state == S::Idle ? S::Searching : state;
        case WindowEvent::ScanSearching:
            // Scanning after an identified device: it was lost, and is awaited until it is
            // back or the user stops.
            return isConnected(state) || state == S::AwaitingReturn ? S::AwaitingReturn
                                                                    : S::Searching;
        case WindowEvent::ScanIdentified:
            return jobRunning ? S::BackDuringJob : S::Ready;
        case WindowEvent::ScanClosing:
            return state == S::AwaitingReturn ? state : S::Closing;
        case WindowEvent::ScanEnded:
            // The scan's search after a loss gave up: the window waits on by itself.
            return state == S::AwaitingReturn ? state : S::Idle;
        case WindowEvent::StopPressed:
            return state == S::AwaitingReturn ? S::Idle : state;
        case WindowEvent::SaveAndExitSent:
            // Sent just as the device was lost: it left on purpose, nothing is awaited.
            if (state == S::AwaitingReturn) return S::Idle;
            return isConnected(state) ? S::Closing : state;
        case WindowEvent::JobStarted:
            return state == S::Ready ? S::Working : state;
        case WindowEvent::JobEnded:
            return state == S::Working || state == S::BackDuringJob ? S::Ready : state;
        case WindowEvent::MotorTestStarted:
            return state == S::Ready || state == S::Working ? S::MotorTest : state;
        case WindowEvent::MotorTestEnded:
            if (state != S::MotorTest) return state;
            return jobRunning ? S::Working : S::Ready;
    }
    return state;
}

}  // namespace vornix
