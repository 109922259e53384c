// The folders whose entries are serial ports by a stable name, which can be watched for plugs
// and pulls: /dev/serial/by-id, then each folder named in VORNIX_PORT_DIRS (colon-separated).
// Pure look-up of the environment; any thread.
#pragma once

#include <string>
#include <vector>

namespace vornix {

std::vector<std::string> get_port_folders();

}  // namespace vornix
