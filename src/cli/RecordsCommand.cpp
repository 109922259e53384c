// records: lists what provision recorded, from a JSON-lines file or a database, filtered by
// result, station and time; as lines, JSON objects or CSV rows. Opens no port. Main thread only.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/RecordSinks.h"
#include "cli/UnitRecordJson.h"
#include "records/PostgresRecords.h"
#include "records/RecordTime.h"

namespace vornix::cli {

namespace {

// "TIME STATION unit N: PASS PORT revision REV" or "... unit N: FAIL PORT REASON".
std::string recordLine(const UnitRecord& r) {
    std::string line = r.time + " " + r.station + " unit " + std::to_string(r.unit) + ": ";
    if (r.passed) return line + "PASS " + r.port + " revision " + r.revision;
    return line + "FAIL " + r.port + " " + r.reason.value_or("");
}

}  // namespace

int runRecords(const Options& options) {
    const std::string& source = *options.file;
    RecordFilter filter;
    filter.passed = options.extra.passed;
    filter.station = options.extra.station;
    if (options.extra.since) {
        filter.sinceEpochMs = parseRecordTime(*options.extra.since);
        if (!filter.sinceEpochMs) {
            return fail(EXIT_USAGE, "--since: not a date or time: '" + *options.extra.since +
                                        "' (write 2026-12-18 or 2026-12-18T09:00)");
        }
    }
    auto opened = openRecordSource(source);
    if (!opened) {
        return fail(EXIT_USAGE,
                    "cannot read the records " + withoutPassword(source) + ": " + opened.message());
    }
    RecordSink& records = **opened;
    auto listed = records.list(filter);
    if (!listed) {
        return fail(EXIT_DEVICE_FAILED, "cannot read the records " + printable(records.name()) +
                                            ": " + listed.message());
    }
    const auto& rows = *listed;
    if (options.extra.recordsFormat == ReadingFormat::Csv) printLine(unitRecordCsvHeader());
    for (const auto& r : rows) {
        switch (options.extra.recordsFormat) {
            case ReadingFormat::Text:
                printLine(printable(recordLine(r)));
                break;
            case ReadingFormat::Json:
                printLine(jsonLine(unitRecordJson(r)));
                break;
            case ReadingFormat::Csv:
                printLine(printable(unitRecordCsvRow(r)));
                break;
        }
    }
    return EXIT_OK;
}

}  // namespace vornix::cli
