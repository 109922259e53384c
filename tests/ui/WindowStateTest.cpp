// The window's state rule on its own: the paths that the window's races take (a loss during a
// job or a motor test, a device identified while a job of before still runs, Save & Exit sent as
// the device was lost) and the events a state ignores.
#include <gtest/gtest.h>

#include "ui/WindowState.h"

namespace vornix::test {
namespace {

using S = WindowState;
using E = WindowEvent;

TEST(WindowState, TheRacesOfALossAndAJobLeadWhereTheWindowMustGo) {
    const struct {
        S from;
        E event;
        bool jobRunning;
        S to;
    } rows[] = {
        // Lost from every state that holds a device, whatever runs.
        {S::Ready, E::ScanSearching, false, S::AwaitingReturn},
        {S::Working, E::ScanSearching, true, S::AwaitingReturn},
        {S::MotorTest, E::ScanSearching, false, S::AwaitingReturn},
        {S::BackDuringJob, E::ScanSearching, true, S::AwaitingReturn},
        // The scan's own search after a loss ends; the window goes on waiting.
        {S::AwaitingReturn, E::ScanEnded, false, S::AwaitingReturn},
        {S::AwaitingReturn, E::ScanSearching, false, S::AwaitingReturn},
        {S::AwaitingReturn, E::SearchBegun, false, S::AwaitingReturn},
        // Back while the Update the loss cut off still runs: its settings wait for its end.
        {S::AwaitingReturn, E::ScanIdentified, true, S::BackDuringJob},
        {S::AwaitingReturn, E::ScanIdentified, false, S::Ready},
        {S::BackDuringJob, E::JobEnded, false, S::Ready},
        {S::BackDuringJob, E::JobStarted, true, S::BackDuringJob},
        // The motor test holds the inputs over the job that starts it.
        {S::MotorTest, E::JobStarted, true, S::MotorTest},
        {S::MotorTest, E::JobEnded, false, S::MotorTest},
        {S::MotorTest, E::MotorTestEnded, true, S::Working},
        {S::AwaitingReturn, E::SaveAndExitSent, false, S::Idle},
        // A job's end and a closing port of an earlier manager leave these states be.
        {S::Idle, E::JobEnded, false, S::Idle},
        {S::Searching, E::MotorTestStarted, false, S::Searching},
        {S::AwaitingReturn, E::JobEnded, false, S::AwaitingReturn},
        {S::AwaitingReturn, E::ScanClosing, false, S::AwaitingReturn},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nextWindowState(row.from, row.event, row.jobRunning), row.to)
            << "from " << static_cast<int>(row.from) << " on " << static_cast<int>(row.event)
            << (row.jobRunning ? " with a job" : "");
    }
}

}  // namespace
}  // namespace vornix::test
