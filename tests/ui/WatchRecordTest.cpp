// The recording of a watch (readings, figures, the bound on memory), its CSV text, and the safe
// file write every export goes through: pure code, no device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <fstream>
#include <sstream>

#include "common/TestSupport.h"
#include "support/IsoTime.h"
#include "ui/ReadingsCsv.h"
#include "ui/SafeFileWrite.h"
#include "ui/WatchRecord.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using Clock = WatchRecord::Clock;

// A fixed start: 2026-12-18 19:30:00.250 UTC.
const Clock::time_point START = Clock::time_point(std::chrono::milliseconds(1'797'622'200'250));

// Sets TZ for one scope.
class TimeZone {
public:
    // The overwrite flag of 1 replaces a TZ that is already set, and tzset() makes the C library
    // read the new value before the next local-time conversion.
    explicit TimeZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // TZ is left unset, not put back to an earlier value, so two of these must not overlap: the
    // end of the inner one would take the zone away from the outer one.
    ~TimeZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would clear TZ when it went out of scope, while the original still counted on it.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
};

// Builds a record from pairs of seconds after START and value. Seconds may be fractional or
// negative, and are cut to whole microseconds. The default capacity of 1000 is far above the
// handful of readings most callers pass, so nothing is thinned out unless a test asks for it.
WatchRecord recordOf(const std::vector<std::pair<double, std::int32_t>>& readings,
                     std::size_t capacity = 1000) {
    WatchRecord record({"IR sensor", ""}, "/dev/x", "1.2", START, capacity);
    for (const auto& [seconds, value] : readings)
        record.addReading(
            START + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)), value);
    return record;
}

TEST(WatchRecord, FiguresOverASpanAndSinceTheStart) {
    // Readings at 0, 1, ... 9 s.
    const WatchRecord record = recordOf(
        {{0, 40}, {1, 90}, {2, 60}, {3, 10}, {4, 70}, {5, 50}, {6, 95}, {7, 20}, {8, 30}, {9, 35}});
    // The ten values add up to 500, hence the mean of 50. From 5 to 9 s the values are 50, 95, 20,
    // 30 and 35, which make 230 / 5 = 46. From 5.5 to 8.5 s only those at 6, 7 and 8 s count: 145
    // / 3 = 48.333. A span of no width still finds the reading that lies exactly on it.
    const struct {
        double from, to;
        std::uint64_t count;
        std::int32_t minimum, maximum;
        double mean;
    } cases[] = {
        {0, 9, 10, 10, 95, 50.0},
        {5, 9, 5, 20, 95, 46.0},  // both ends included
        {5.5, 8.5, 3, 20, 95, 48.333333},
        {3, 3, 1, 10, 10, 10.0},
    };
    for (const auto& c : cases) {
        const auto stats = record.between(c.from, c.to);
        ASSERT_TRUE(stats) << c.from;
        EXPECT_EQ(stats->count, c.count) << c.from;
        EXPECT_EQ(stats->minimum, c.minimum) << c.from;
        EXPECT_EQ(stats->maximum, c.maximum) << c.from;
        EXPECT_NEAR(stats->mean, c.mean, 1e-5) << c.from;
    }
    // A span holding no reading gives no figures at all, not zeros, and so does a record without
    // readings further down. A caller has to test the result before using it.
    EXPECT_FALSE(record.between(9.5, 20));
    const auto since = record.sinceStart();
    ASSERT_TRUE(since);
    EXPECT_EQ(since->count, 10u);
    EXPECT_EQ(since->minimum, 10);
    EXPECT_EQ(since->maximum, 95);
    EXPECT_DOUBLE_EQ(since->mean, 50.0);
    EXPECT_DOUBLE_EQ(record.latestSeconds(), 9.0);
    EXPECT_FALSE(recordOf({}).sinceStart());
}

// Offsets of 2, 1 and -5 s all end up at 2,000,000 microseconds. No reading is dropped, and the
// stored times never run backwards, an order that the sorted points of a span depend on.
TEST(WatchRecord, AReadingDatedBeforeTheLastIsTakenAtTheLastOnesTime) {
    const WatchRecord record = recordOf({{2, 1}, {1, 2}, {-5, 3}});
    ASSERT_EQ(record.readings().size(), 3u);
    for (const auto& r : record.readings()) EXPECT_EQ(r.micros, 2'000'000);
}

TEST(WatchRecord, LongWatchStaysBoundedAndTheFiguresStillCountEveryReading) {
    constexpr std::size_t capacity = 8;
    WatchRecord record({"Motor current", ""}, "/dev/x", "1.2", START, capacity);
    // The value equals the reading's number, so the values kept show directly which readings
    // survived the thinning.
    for (int i = 0; i < 100; ++i) record.addReading(START + std::chrono::milliseconds(10 * i), i);
    EXPECT_LE(record.readings().size(), capacity);
    // Keeping one in 8 of the 100 readings would leave 13 (0, 8, ... 96), too many for a capacity
    // of 8. One in 16 leaves 7.
    EXPECT_EQ(record.keepEvery(), 16u);
    // The readings kept are those numbered 0, 16, 32, ...: evenly spread, the first one kept.
    std::vector<std::int32_t> kept;
    for (const auto& r : record.readings()) kept.push_back(r.value);
    EXPECT_EQ(kept, (std::vector<std::int32_t>{0, 16, 32, 48, 64, 80, 96}));
    // These figures cannot come from the kept readings: their highest is 96 and their mean 48. 99
    // and 49.5 (4950 / 100) come out only if count, extremes and sum are updated for readings that
    // are then thinned away.
    const auto since = record.sinceStart();
    EXPECT_EQ(since->count, 100u);
    EXPECT_EQ(since->minimum, 0);
    EXPECT_EQ(since->maximum, 99);
    EXPECT_DOUBLE_EQ(since->mean, 49.5);
}

TEST(WatchRecord, PointsForALongSpanKeepEveryRunsLowestAndHighest) {
    std::vector<std::pair<double, std::int32_t>> readings;
    // One reading each 10 ms over 1000 s, flat at 100 but for a peak at 543.21 s and a dip at
    // 777.77 s. Both have odd numbers, so a record that had already thinned itself to one in two
    // would have lost them: the default capacity must hold all 100,000.
    for (int i = 0; i < 100'000; ++i)
        readings.emplace_back(i * 0.01, i == 54'321 ? 900 : i == 77'777 ? 3 : 100);
    const WatchRecord record = recordOf(readings, WatchRecord::DEFAULT_CAPACITY);
    // At most 2000 points for 100,000 readings means about 50 readings to a point. Taking one
    // reading from each run, or a run's mean, would most likely lose the two odd values, so a run
    // has to hand over its extremes. The lower bound of 1000 catches a reduction that is
    // needlessly coarse.
    const auto points = record.pointsBetween(0, 1000, 2000);
    EXPECT_LE(points.size(), 2000u);
    EXPECT_GE(points.size(), 1000u);
    const auto has = [&](std::int32_t value) {
        return std::any_of(points.begin(), points.end(),
                           [&](const auto& p) { return p.value == value; });
    };
    EXPECT_TRUE(has(900)) << "a one-reading spike stays visible";
    EXPECT_TRUE(has(3));
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const auto& a, const auto& b) { return a.micros < b.micros; }));
    // A short span comes back whole.
    EXPECT_EQ(record.pointsBetween(10, 10.5, 2000).size(), 51u);
}

TEST(WatchHistory, TheCurrentWatchBecomesTheLastFinishedOneUnlessItWasEmpty) {
    WatchHistory history;
    EXPECT_EQ(history.current(), nullptr);
    // begin() returns the new current record, to which the reading is added at once. The second
    // begin() finishes this watch without a call to end() in between.
    history.begin({"IR sensor", ""}, "/dev/a", "1.2", START).addReading(START + 1s, 5);
    history.begin({"Motor current", ""}, "/dev/a", "1.2", START + 10s);
    ASSERT_NE(history.lastFinished(), nullptr);
    EXPECT_EQ(history.lastFinished()->quantity().name, "IR sensor");
    EXPECT_TRUE(history.lastFinished()->isFinished());
    history.end();  // the motor watch had no reading: the IR watch stays the one to export
    EXPECT_EQ(history.current(), nullptr);
    EXPECT_EQ(history.lastFinished()->quantity().name, "IR sensor");
}

TEST(VisibleSpan, WindowEndsAtTheRightEdgeAndNeverStartsBeforeZero) {
    // With a window, the span is that wide and ends at the edge, unless it would start before
    // zero: 25 with a window of 30 gives 0 to 30, not -5 to 25. Without a window it runs from zero
    // to the edge but is at least 10 s wide, so an edge of 4 gives 0 to 10.
    const struct {
        double edge;
        std::optional<double> window;
        double from, to;
    } cases[] = {
        {3, 10.0, 0, 10},     {25, 10.0, 15, 25},       {25, 30.0, 0, 30},
        {100, 60.0, 40, 100}, {4, std::nullopt, 0, 10}, {250, std::nullopt, 0, 250},
    };
    for (const auto& c : cases) {
        const TimeSpan span = visibleSpan(c.edge, c.window);
        EXPECT_DOUBLE_EQ(span.from, c.from) << c.edge;
        EXPECT_DOUBLE_EQ(span.to, c.to) << c.edge;
    }
}

TEST(ReadingsCsv, LocalTimeWithMillisecondsAndTheZonesOffset) {
    // POSIX zone strings count westward, so their sign is the reverse of the printed offset:
    // "CET-1" is +01:00 and "NST+3:30" is -03:30. The half-hour zones check the minutes of the
    // offset, and the last case also moves the date to the next day.
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
        {"UTC0", "2026-12-18T19:30:00.250+00:00"},
        {"CET-1", "2026-12-18T20:30:00.250+01:00"},
        {"NST+3:30", "2026-12-18T16:00:00.250-03:30"},
        {"IST-5:30", "2026-12-19T01:00:00.250+05:30"},
    };
    for (const auto& c : cases) {
        const TimeZone zone(c.zone);
        EXPECT_EQ(isoLocalTime(START), c.text) << c.zone;
    }
    const TimeZone zone("UTC0");
    // 250 + 999 ms must carry into the seconds. One millisecond before the epoch must round down
    // to the second before it and give .999; rounding towards zero would give a negative fraction.
    EXPECT_EQ(isoLocalTime(START + 999ms), "2026-12-18T19:30:01.249+00:00");
    EXPECT_EQ(isoLocalTime(Clock::time_point(-1ms)), "1969-12-31T23:59:59.999+00:00");
}

TEST(ReadingsCsv, KnownSequenceGivesThisExactText) {
    const TimeZone zone("CET-1");
    WatchRecord record({"Motor current", ""}, "/tmp/ports/cu.Vornix-sim", "1.2", START);
    record.addReading(START + 100ms, 52);
    record.addReading(START + 200ms, 61);
    record.addPassEnd(START + 300ms, 61);
    record.addReading(START + 1400ms, 70);
    // An empty unit is written as "counts". Pass ends go with the comment lines above the column
    // names, so the table holds readings only, although this pass ended between the second and
    // third reading.
    EXPECT_EQ(readingsCsv(record),
              "# quantity: Motor current (counts)\n"
              "# port: /tmp/ports/cu.Vornix-sim\n"
              "# firmware revision: 1.2\n"
              "# started: 2026-12-18T20:30:00.250+01:00\n"
              "# pass end: 2026-12-18T20:30:00.550+01:00, peak 61\n"
              "time,value\n"
              "2026-12-18T20:30:00.350+01:00,52\n"
              "2026-12-18T20:30:00.450+01:00,61\n"
              "2026-12-18T20:30:01.650+01:00,70\n");
    // Cut short: said last, with the moment.
    record.interrupt(START + 1500ms, "device lost");
    EXPECT_TRUE(
        readingsCsv(record).ends_with("2026-12-18T20:30:01.650+01:00,70\n"
                                      "# interrupted: device lost, "
                                      "2026-12-18T20:30:01.750+01:00\n"))
        << readingsCsv(record);

    // Device text cannot start a line of its own; a thinned watch says so.
    WatchRecord odd({"IR sensor", "mV"}, "/dev/x", "1.2\n5,5", START, 2);
    // The third reading exceeds the capacity of 2, so the record goes over to one in 2: readings 0
    // and 2 stay and 1 goes. The line break in the revision becomes a space, while its comma may
    // stay because it stands in a comment line.
    for (int i = 0; i < 3; ++i) odd.addReading(START + std::chrono::seconds(i), i);
    EXPECT_EQ(readingsCsv(odd),
              "# quantity: IR sensor (mV)\n"
              "# port: /dev/x\n"
              "# firmware revision: 1.2 5,5\n"
              "# started: 2026-12-18T20:30:00.250+01:00\n"
              "# long watch: 1 in 2 readings kept (2 of 3)\n"
              "time,value\n"
              "2026-12-18T20:30:00.250+01:00,0\n"
              "2026-12-18T20:30:02.250+01:00,2\n");
}

// A control byte in the port name or the device's text never reaches the file: the comment
// lines stay one line each, hold no control byte, and still show that something was there.
TEST(ReadingsCsv, NoControlByteOfAPortOrDeviceTextReachesTheFile) {
    const TimeZone zone("UTC0");
    // Puts the same text into the middle of both the port and the revision, so one call tests
    // both.
    const auto csvWith = [](const std::string& inserted) {
        WatchRecord record({"IR sensor", "mV"}, "/dev/cu.Vornix-a" + inserted + "b",
                           "1.2" + inserted + "x", START);
        record.addReading(START + 100ms, 7);
        return readingsCsv(record);
    };
    const auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) split.push_back(line);
        return split;
    };
    const std::vector<std::string> clean = lines(csvWith(""));
    // The zero byte needs the count-and-character constructor: built from a literal, the string
    // would end before it and be empty.
    for (const std::string& control :
         {std::string(1, '\0'), std::string("\x01"), std::string("\t"), std::string("\n"),
          std::string("\r"), std::string("\x1b"), std::string("\x1f"), std::string("\x7f")}) {
        SCOPED_TRACE(static_cast<int>(control[0]));
        const std::string csv = csvWith(control);
        for (const char c : csv) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f)) << "byte " << int(byte);
        }
        const std::vector<std::string> got = lines(csv);
        // An equal number of lines shows that an inserted line feed started no line of its own.
        // The byte check above cannot show that, since it has to let line feeds through.
        ASSERT_EQ(got.size(), clean.size()) << csv;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const bool holdsText = i == 1 || i == 2;  // the port and revision lines
            if (holdsText)
                EXPECT_NE(got[i], clean[i]) << "dropped without a trace";
            else
                EXPECT_EQ(got[i], clean[i]);
        }
    }
}

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SafeFileWrite, ReplacesOnlyARegularFileOrANewName) {
    test::TempDir dir;
    const auto path = [&](const char* name) { return dir.path() / name; };
    const auto write = [](const std::filesystem::path& p, const char* text) {
        return writeFileAtomically(QString::fromStdString(p.string()), QByteArray(text));
    };

    EXPECT_TRUE(write(path("new.csv"), "one\n").ok());
    EXPECT_EQ(contentOf(path("new.csv")), "one\n");
    // The mode is set by hand so that the check below can tell a kept mode from one given to a
    // newly created file.
    ASSERT_EQ(::chmod(path("new.csv").c_str(), 0640), 0);
    EXPECT_TRUE(write(path("new.csv"), "two\n").ok());
    EXPECT_EQ(contentOf(path("new.csv")), "two\n");

    std::filesystem::create_directory(path("folder"));
    std::filesystem::create_symlink(path("new.csv"), path("link.csv"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // The link points at a regular file and is refused all the same, so the check must look at the
    // link itself and not at its target. The pipe has no reader, and a plain open for writing
    // would wait for one: the refusal has to come before such an open.
    for (const char* refused : {"folder", "link.csv", "pipe"}) {
        const auto written = write(path(refused), "three\n");
        ASSERT_FALSE(written.ok()) << refused;
        EXPECT_NE(written.message().find("not a regular file"), std::string::npos)
            << written.message();
    }
    EXPECT_EQ(contentOf(path("new.csv")), "two\n") << "the link's target is untouched";
    struct stat replaced {};
    ASSERT_EQ(::stat(path("new.csv").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    // A missing folder makes the write fail; it is not created, as the list of names below
    // confirms.
    EXPECT_FALSE(write(path("missing/x.csv"), "four\n").ok());
    // Nothing but the files made here is left behind (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "link.csv", "new.csv", "pipe"}));
}

}  // namespace
}  // namespace vornix
