// access-code set: takes a new code (stdin's first line when stdin is not a terminal, else two
// prompts without echo) and stores only its salted hash. While a machine-wide code file is
// there, usable or not, only root may change it, and root's new code replaces that one.
#include <unistd.h>

#include "cli/AccessCodeInput.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "support/AccessCode.h"

namespace vornix::cli {

int runAccessCodeSet(const Options&) {
    const StoredAccessCode stored = findAccessCode();
    warnAboutIgnoredCodes(stored);
    const bool machineWide = stored.machineWide;
    if (machineWide && ::geteuid() != 0) {
        if (stored.unusable) {
            return fail(EXIT_ACCESS_CODE, *stored.unusable + "; only root may set the code again");
        }
        return fail(EXIT_ACCESS_CODE, "a machine-wide access code is set in " +
                                          systemAccessCodePath().string() +
                                          "; only root may change it");
    }
    std::optional<std::string> code;
    if (::isatty(STDIN_FILENO) == 0) {
        code = readStdinLine();
        if (!code) return fail(EXIT_USAGE, "no access code on stdin");
    } else {
        code = promptHidden("New access code (4 digits): ");
        if (!code) return fail(EXIT_USAGE, "no terminal to ask for the access code");
        auto again = promptHidden("Repeat the access code: ");
        const bool same = again && *again == *code;
        if (again) wipe(*again);
        if (!same) {
            wipe(*code);
            return fail(EXIT_USAGE, "the two access codes differ; nothing stored");
        }
    }
    if (!isValidAccessCode(*code)) {
        wipe(*code);
        return fail(EXIT_USAGE, "an access code is exactly 4 decimal digits; nothing stored");
    }
    const auto written =
        machineWide ? storeAccessCode(*code, systemAccessCodePath(), true) : storeAccessCode(*code);
    wipe(*code);
    if (!written)
        return fail(EXIT_DEVICE_FAILED, "cannot store the access code: " + written.message());
    return EXIT_OK;
}

}  // namespace vornix::cli
