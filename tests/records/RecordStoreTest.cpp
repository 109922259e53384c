// The record databases, each against the real thing: an SQLite file, and a PostgreSQL server
// that the test starts itself. What goes in comes back (nulls included), the filters, the
// schema and its version made when missing, and two stations writing at once losing nothing.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "common/PostgresServer.h"
#include "common/TestSupport.h"
#include "records/PostgresRecords.h"
#include "records/RecordStores.h"

namespace vornix {
namespace {

using test::PostgresServer;
using test::TempDir;

UnitRecord sample(std::uint64_t unit, bool passed, std::string station, std::int64_t epochMs) {
    UnitRecord r;
    r.unit = unit;
    r.time = "2026-12-18T09:12:03.118+01:00";
    r.epochMs = epochMs;
    r.station = std::move(station);
    r.port = "/dev/serial/by-id/usb-Vornix_A" + std::to_string(unit) + "-if00";
    r.revision = "1.2";
    r.batteryRaw = 1332;
    r.passed = passed;
    if (!passed) r.reason = "motor-speed=120 not confirmed";
    r.before = R"({"pos-rotation":3})";
    r.after = R"({"pos-rotation":5})";
    return r;
}

std::vector<UnitRecord> listOf(RecordSink& sink, const RecordFilter& filter = {}) {
    auto listed = sink.list(filter);
    if (!listed) {
        ADD_FAILURE() << listed.message();
        return {};
    }
    return std::move(listed).value();
}

class RecordStore : public ::testing::TestWithParam<RecordKind> {
protected:
    void SetUp() override {
        if (GetParam() == RecordKind::Postgres) {
            m_server = std::make_unique<PostgresServer>();
            if (!m_server->running()) GTEST_SKIP() << m_server->error();
            m_target = m_server->uri();
        } else {
            m_target = (m_dir.path() / "records.db").string();
        }
    }

    std::unique_ptr<RecordSink> open(bool create = true) const {
        auto opened = openRecordDatabase(m_target, create);
        if (!opened) {
            ADD_FAILURE() << opened.message();
            return nullptr;
        }
        return std::move(opened).value();
    }
    // The reason opening fails (empty when it did not).
    std::string openError(bool create) const {
        auto opened = openRecordDatabase(m_target, create);
        return opened ? std::string() : opened.message();
    }

    TempDir m_dir;
    std::unique_ptr<PostgresServer> m_server;
    std::string m_target;
};

TEST_P(RecordStore, WhatIsWrittenComesBackInOrderWithItsNulls) {
    auto sink = open();
    ASSERT_TRUE(sink);
    UnitRecord full = sample(1, true, "line3-a", 1000);
    full.usb = UsbIdentity{"0403", "6001", "A1B2"};
    full.motorTest = R"([{"currents":[310,350],"end":120}])";
    UnitRecord bare = sample(2, false, "line3-b", 2000);
    bare.batteryRaw.reset();
    bare.revision = "";
    bare.usb = UsbIdentity{"0403", "6001", ""};   // an adapter without a serial number
    bare.port = "/dev/x'; DROP TABLE units; --";  // text is a value, never SQL
    for (const auto& r : {full, bare}) ASSERT_TRUE(sink->append(r).ok());

    // Another connection (another station) sees both, committed.
    auto reader = open(false);
    ASSERT_TRUE(reader);
    EXPECT_EQ(listOf(*reader), (std::vector<UnitRecord>{full, bare}));
}

TEST_P(RecordStore, FiltersByResultStationAndTime) {
    auto sink = open();
    ASSERT_TRUE(sink);
    const std::vector<UnitRecord> all = {sample(1, true, "a", 100), sample(2, false, "a", 200),
                                         sample(3, false, "b", 300), sample(4, true, "b", 400)};
    for (const auto& r : all) ASSERT_TRUE(sink->append(r).ok());
    const auto units = [&](const RecordFilter& filter) {
        std::vector<std::uint64_t> numbers;
        for (const auto& r : listOf(*sink, filter)) numbers.push_back(r.unit);
        return numbers;
    };
    const struct {
        std::optional<bool> passed;
        const char* station;  // none: nullptr
        std::optional<std::int64_t> since;
        std::vector<std::uint64_t> units;
    } cases[] = {
        {std::nullopt, nullptr, std::nullopt, {1, 2, 3, 4}},
        {false, nullptr, std::nullopt, {2, 3}},
        {true, "b", std::nullopt, {4}},
        {std::nullopt, "a", std::nullopt, {1, 2}},
        {std::nullopt, nullptr, 300, {3, 4}},
        {false, nullptr, 250, {3}},
        {std::nullopt, "nobody", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        RecordFilter filter;
        filter.passed = c.passed;
        if (c.station != nullptr) filter.station = c.station;
        filter.sinceEpochMs = c.since;
        EXPECT_EQ(units(filter), c.units) << (c.station ? c.station : "-");
    }
}

TEST_P(RecordStore, TheSchemaIsMadeOnceAndALaterVersionIsRefused) {
    // A listing never makes a database.
    EXPECT_NE(openError(false), "");
    {
        auto sink = open();
        ASSERT_TRUE(sink);
        ASSERT_TRUE(sink->append(sample(1, true, "a", 1)).ok());
    }
    {
        auto again = open();  // finds the schema there and keeps the rows
        ASSERT_TRUE(again);
        EXPECT_EQ(listOf(*again).size(), 1u);
    }
    const std::string bump = "INSERT INTO vornix_schema (version) VALUES (2)";
    if (GetParam() == RecordKind::Postgres) {
        ASSERT_TRUE(m_server->sql(bump));
    } else {
        ASSERT_EQ(std::system(("sqlite3 " + m_target + " '" + bump + "'").c_str()), 0);
    }
    for (const bool create : {true, false}) {
        EXPECT_NE(openError(create).find("later version (schema 2"), std::string::npos)
            << openError(create);
    }
}

TEST_P(RecordStore, TwoStationsWritingAtOnceLoseNothing) {
    // Each station its own connection, as two programs on two machines; both start at once,
    // so both may find the schema missing.
    constexpr std::uint64_t PER_STATION = 150;
    std::vector<std::string> errors(2);
    std::vector<std::thread> stations;
    for (std::size_t s = 0; s < 2; ++s) {
        stations.emplace_back([&, s] {
            auto opened = openRecordDatabase(m_target, true);
            if (!opened) {
                errors[s] = opened.message();
                return;
            }
            RecordSink& sink = **opened;
            const std::string station = "station-" + std::to_string(s);
            for (std::uint64_t unit = 1; unit <= PER_STATION && errors[s].empty(); ++unit) {
                if (auto appended = sink.append(sample(unit, true, station, 0)); !appended)
                    errors[s] = appended.message();
            }
        });
    }
    for (auto& t : stations) t.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    auto reader = open(false);
    ASSERT_TRUE(reader);
    for (int s = 0; s < 2; ++s) {
        RecordFilter filter;
        filter.station = "station-" + std::to_string(s);
        const auto rows = listOf(*reader, filter);
        ASSERT_EQ(rows.size(), PER_STATION);
        for (std::uint64_t i = 0; i < PER_STATION; ++i) EXPECT_EQ(rows[i].unit, i + 1);
    }
}

TEST_P(RecordStore, TextsThatAreNotUtf8ComeBackByteForByte) {
    auto sink = open();
    ASSERT_TRUE(sink);
    // A revision with bytes that are no UTF-8, a port path with a Latin-1 letter, a station
    // name that is, and a reason holding a character of the range the escape itself uses.
    UnitRecord odd = sample(1, false, "st\xfe", 1000);
    odd.revision = "\xff\x80v1.2";
    odd.port = "/dev/ttyV\xe9";
    odd.usb = UsbIdentity{"0403", "6001", "A\xc3"};
    odd.reason = "read back \xf4\x8f\xbe\x80 and \xf4\x8f\xbc\x80";
    ASSERT_TRUE(sink->append(odd).ok());
    ASSERT_TRUE(sink->append(sample(2, true, "plain", 2000)).ok());
    EXPECT_EQ(listOf(*sink), (std::vector<UnitRecord>{odd, sample(2, true, "plain", 2000)}));
    RecordFilter byStation;
    byStation.station = "st\xfe";
    EXPECT_EQ(listOf(*sink, byStation), std::vector<UnitRecord>{odd});
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordStore,
                         ::testing::Values(RecordKind::Sqlite, RecordKind::Postgres),
                         [](const auto& kind) {
                             return kind.param == RecordKind::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST(RecordStores, TheTargetNamesItsKind) {
    const std::pair<const char*, RecordKind> cases[] = {
        {"line3.jsonl", RecordKind::JsonLines},
        {"line3.db", RecordKind::Sqlite},
        {"/var/lib/line/units.sqlite", RecordKind::Sqlite},
        {"postgresql://db.line.example/units", RecordKind::Postgres},
        {"postgres:///units?host=/run/pg", RecordKind::Postgres},
        {"units.db.jsonl", RecordKind::JsonLines},
        {"LINE3.DB", RecordKind::Sqlite},  // a suffix in any case
        {"line3.Sqlite", RecordKind::Sqlite},
        {"line3.dbx", RecordKind::JsonLines},
    };
    for (const auto& [target, kind] : cases) EXPECT_EQ(recordKindOf(target), kind) << target;
}

TEST(RecordStores, MessagesNeverShowAPassword) {
    EXPECT_EQ(withoutPassword("postgresql://line:s3cret@db.example:5432/units"),
              "postgresql://line:***@db.example:5432/units");
    EXPECT_EQ(withoutPassword("postgresql://db.example/units?user=line&password=s3cret&x=1"),
              "postgresql://db.example/units?user=line&password=***&x=1");
    EXPECT_EQ(withoutPassword("postgresql://line@db.example/units"),
              "postgresql://line@db.example/units");
    // The client library quotes a URI it cannot parse in its message, password included.
    for (const char* malformed : {"postgresql://line:s3cret@[::1:5432/units",
                                  "postgresql://[::1/units?user=line&password=s3cret"}) {
        auto opened = openRecordDatabase(malformed, true);
        ASSERT_FALSE(opened.ok()) << malformed;
        const auto& message = opened.message();
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.find("***"), std::string::npos) << message;
    }
}

TEST(RecordStores, AServerThatIsNotThereIsSaidAtOnce) {
    const TempDir empty;  // a socket folder without a server
    auto opened = openRecordDatabase("postgresql:///postgres?host=" + empty.path().string(), true);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.message().find("connect"), std::string::npos) << opened.message();
}

}  // namespace
}  // namespace vornix
