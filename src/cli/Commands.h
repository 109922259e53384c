// One function per command of vornix-conf; each returns the process's exit status and has
// written its results to stdout and any failure as one line to stderr. Main thread only.
#pragma once

#include <string>

#include "cli/Arguments.h"
#include "link/SerialManager.h"

namespace vornix::cli {

class Session;

int runCommand(const Options& options);

int runPorts(const Options& options);
int runInfo(const Options& options);
int runGet(const Options& options);
int runSaveExit(const Options& options);
int runBackup(const Options& options);
int runSet(const Options& options);
int runRestore(const Options& options);
int runWatch(const Options& options);
int runMotorTest(const Options& options);
int runAccessCodeSet(const Options& options);
int runProvision(const Options& options);
int runDiff(const Options& options);
int runDoctor(const Options& options);
int runReplay(const Options& options);
int runRecords(const Options& options);

// Connects the session; on failure reports "no device found ..." and returns 3, else 0.
int connectSession(Session& session, const Options& options);
// Why a command's settings read gave nothing: one that was never written (the device lost
// before it, or the write failed) is never reported as unanswered.
std::string settingsReadFailure(ExchangeOutcome outcome);

}  // namespace vornix::cli
