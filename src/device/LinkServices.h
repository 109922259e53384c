// What the programs (the command-line tool and the window) use of the link layer beside the
// device model. They reach the link layer only through the device layer: through the headers the
// device model includes itself, and through this list; the rest of the link stays inside the
// core. A program includes this header or the listed link header it uses; the include check
// (scripts/check-layers) reads the list. A program that needs another link service adds it
// here, so that the list stays the one place that shows what the link gives the programs.
#pragma once

#include "link/ConnectionCheck.h"    // what stands between the machine and a port (doctor, Help)
#include "link/DeviceReturnWatch.h"  // waiting for a lost device to come back
#include "link/NetworkAddress.h"     // the address of a port reached over the network
#include "link/PortFolderWatcher.h"  // ports plugged and pulled, from the port folders
#include "link/PortFolders.h"
#include "link/ProcessTiming.h"  // the timing a program gives its device model (the tests' pace)
#include "link/SerialManager.h"  // the exchange and scan loop that DeviceManager hands out
#include "link/SessionFile.h"    // a recorded session: read back, and as a person reads it
#include "link/SessionRecorder.h"
#include "link/SessionTranscript.h"
#include "link/UsbIdentity.h"  // which USB device a port is
