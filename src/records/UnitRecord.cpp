#include "records/UnitRecord.h"

namespace vornix {

bool recordMatches(const UnitRecord& record, const RecordFilter& filter) {
    if (filter.passed && record.passed != *filter.passed) return false;
    if (filter.station && record.station != *filter.station) return false;
    if (filter.sinceEpochMs && record.epochMs < *filter.sinceEpochMs) return false;
    return true;
}

}  // namespace vornix
