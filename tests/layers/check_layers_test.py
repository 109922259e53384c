#!/usr/bin/env python3
"""The include check against a small tree of its own: each include below is the only line of a
file of its own, and the check must report exactly the ones marked bad, naming file and line."""
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

# (file under src/, its include line, whether the check must report it)
CASES = [
    ("support/Up.cpp", '#include "link/serial.h"', True),
    ("link/Up.cpp", '#include "device/DeviceManager.h"', True),
    ("device/Down.cpp", '#include "support/Result.h"', False),
    ("sim/Sideways.cpp", '#include "device/DeviceManager.h"', True),
    ("sim/Down.cpp", '#include "link/Globals.h"', False),
    ("records/Sideways.cpp", '#include "device/DeviceManager.h"', True),
    ("cli/Sideways.cpp", '#include "ui/Window.h"', True),
    ("ui/Sideways.cpp", '#include "cli/Session.h"', True),
    ("ui/Records.cpp", '#include "records/UnitRecord.h"', True),
    ("cli/PastDevice.cpp", '#include "link/serial_port_state.h"', True),
    ("cli/AngledPastDevice.cpp", "#include <link/serial_port_state.h>", True),
    ("ui/Offered.cpp", '#include "link/Globals.h"', False),
    ("cli/Exception.cpp", '#include "link/serial.h"', False),
    ("cli/Service.cpp", '#include "link/NetworkAddress.h"', False),
    ("cli/Dots.cpp", '#include "../link/serial_port_state.h"', True),
    ("link/Bare.cpp", '#include "serial.h"', True),
    ("ui/Form.cpp", '#include "ui_Form.h"', False),
    ("cli/Library.cpp", "#include <nlohmann/json.hpp>", False),
    ("cli/Unknown.cpp", '#include "json.hpp"', True),
    ("device/Gone.cpp", '#include "link/Renamed.h"', True),
]
# The device layer's own headers: what it offers the programs.
DEVICE_HEADERS = {
    "device/DeviceManager.h": '#include "link/Globals.h"\n',
    "device/LinkServices.h": '#include "link/NetworkAddress.h"\n',
}
# Every header the cases name that is there.
HEADERS = ["link/serial.h", "link/serial_port_state.h", "link/Globals.h", "link/NetworkAddress.h",
           "support/Result.h", "ui/Window.h", "cli/Session.h", "records/UnitRecord.h"]


def main():
    with tempfile.TemporaryDirectory() as root:
        src = Path(root) / "src"
        files = list(DEVICE_HEADERS.items()) + [(h, "") for h in HEADERS]
        for name, text in files + [(c[0], c[1] + "\n") for c in CASES]:
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], stdout=subprocess.PIPE,
                              text=True)
        reported = {line.split(":")[0] for line in done.stdout.splitlines() if line.startswith("src/")}
        wrong = []
        for name, include, bad in CASES:
            line = "src/%s" % name
            if bad and line not in reported:
                wrong.append("not reported: %s in %s" % (include, name))
            if not bad and line in reported:
                wrong.append("reported but allowed: %s in %s" % (include, name))
        if not any("src/cli/PastDevice.cpp:1: " in l for l in done.stdout.splitlines()):
            wrong.append("a report names no file and line:\n" + done.stdout)
        if done.returncode != (1 if any(c[2] for c in CASES) else 0):
            wrong.append("exit status %d" % done.returncode)
        for line in wrong:
            print(line)
        return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
