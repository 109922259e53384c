#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/TestSupport.h"
#include "support/EventCenter.h"

namespace vornix {
namespace {

using test::waitFor;

// Each test uses a center of its own, so nothing registered elsewhere interferes.
class EventCenterTest : public ::testing::Test {
protected:
    EventCenter center;
    int observerA = 0;  // addresses serve as observer identities
    int observerB = 0;
    int sender = 0;
};

TEST(EventPayloadTest, TypedReadsGiveTheValueOnlyForItsKeyAndType) {
    const EventPayload number("state", std::int64_t{2});
    EXPECT_EQ(number.intValue("state"), 2);
    EXPECT_EQ(number.intValue("value"), 0);
    EXPECT_EQ(number.stringValue("state"), "");
    EXPECT_EQ(number.frameValue("state"), nullptr);

    const EventPayload text("rev", std::string("1.2"));
    EXPECT_EQ(text.stringValue("rev"), "1.2");
    EXPECT_EQ(text.intValue("rev"), 0);

    const FrameBuffer frame = makeFrameBuffer("v,12\n\r");
    const EventPayload data("data", frame);
    EXPECT_EQ(data.frameValue("data"), frame);
    EXPECT_EQ(data.frameValue("rev"), nullptr);

    const EventPayload empty;
    EXPECT_EQ(empty.intValue(""), 0);
    EXPECT_EQ(empty.frameValue(""), nullptr);
}

TEST_F(EventCenterTest, DeliversSynchronouslyOnThePostingThreadToObserversOfThatNameOnly) {
    std::thread::id handlerThread;
    const void* seenSender = nullptr;
    std::int64_t seenState = -1;
    int otherCalls = 0;
    center.addObserver(&observerA, "ConnStateChangedEvent", [&](const Event& e) {
        handlerThread = std::this_thread::get_id();
        seenSender = e.sender;
        seenState = e.payload.intValue("state");
        EXPECT_EQ(e.name, "ConnStateChangedEvent");
    });
    center.addObserver(&observerB, "ReadVBattEvent", [&](const Event&) { ++otherCalls; });

    std::thread poster([&] {
        center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{2}});
    });
    const auto posterId = poster.get_id();
    poster.join();
    // The handler has run, and on the poster's thread, by the time the post returned.
    EXPECT_EQ(handlerThread, posterId);
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(seenState, 2);
    EXPECT_EQ(otherCalls, 0);

    center.postNotification("NobodyListensEvent", &sender, {"value", std::int64_t{1}});  // dropped
    EXPECT_EQ(otherCalls, 0);
}

TEST_F(EventCenterTest, FramePayloadArrivesAsTheSameBuffer) {
    const FrameBuffer frame = makeFrameBuffer("b,1.2\n\r");
    FrameBuffer kept;
    center.addObserver(&observerA, "ComOnIncomingFrame",
                       [&](const Event& e) { kept = e.payload.frameValue("data"); });
    center.postNotification("ComOnIncomingFrame", &sender, {"data", frame});
    EXPECT_EQ(kept.get(), frame.get());
}

TEST_F(EventCenterTest, RemovalEndsDeliveryForThatNameOrForAllNames) {
    int a = 0, b = 0;
    center.addObserver(&observerA, "X", [&](const Event&) { ++a; });
    center.addObserver(&observerA, "Y", [&](const Event&) { ++a; });
    center.addObserver(&observerB, "X", [&](const Event&) { ++b; });

    center.removeObserver(&observerA, "X");
    center.postNotification("X", &sender);
    center.postNotification("Y", &sender);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);

    center.removeObserver(&observerA);
    center.postNotification("Y", &sender);
    center.postNotification("X", &sender);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// A handler that removes itself, registers another observer and posts from inside the delivery
// (what the connection-state handler does when it stops the device manager) must not deadlock.
TEST_F(EventCenterTest, HandlersMayRemoveAddAndPostDuringDelivery) {
    int selfCalls = 0;
    int nestedCalls = 0;
    center.addObserver(&observerA, "ConnStateChangedEvent", [&](const Event&) {
        ++selfCalls;
        center.removeObserver(&observerA, "ConnStateChangedEvent");
        center.addObserver(&observerB, "ReadRevisionEvent", [&](const Event& inner) {
            ++nestedCalls;
            EXPECT_EQ(inner.payload.stringValue("rev"), "2.0");
        });
        center.postNotification("ReadRevisionEvent", &sender, {"rev", std::string("2.0")});
        center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    });

    center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(nestedCalls, 1);
}

TEST_F(EventCenterTest, LaterRegistrationRemovedMidDeliveryIsNotCalled) {
    int secondCalls = 0;
    center.addObserver(&observerA, "X",
                       [&](const Event&) { center.removeObserver(&observerB, "X"); });
    center.addObserver(&observerB, "X", [&](const Event&) { ++secondCalls; });
    center.postNotification("X", &sender);
    EXPECT_EQ(secondCalls, 0);
}

// Handlers hold their objects by shared_ptr; dropping the last one from a removal may run a
// destructor that removes that object's other registrations.
TEST_F(EventCenterTest, HandlerCapturesMayRemoveObserversWhenReleased) {
    struct Owner {
        EventCenter& center;
        ~Owner() { center.removeObserver(this); }
    };
    auto owner = std::make_shared<Owner>(Owner{center});
    const void* identity = owner.get();
    int calls = 0;
    center.addObserver(identity, "ReadVBattEvent", [&calls, owner](const Event&) { ++calls; });
    center.addObserver(identity, "ReadRevisionEvent", [&calls](const Event&) { ++calls; });
    owner.reset();

    center.removeObserver(identity, "ReadVBattEvent");  // releases the owner: its destructor runs
    center.postNotification("ReadRevisionEvent", &sender);
    EXPECT_EQ(calls, 0);
}

TEST_F(EventCenterTest, ExceptionFromAHandlerReachesThePosterAndLeavesTheCenterUsable) {
    center.addObserver(&observerA, "ComOnIncomingFrame",
                       [](const Event&) { throw std::runtime_error("bad frame"); });
    EXPECT_THROW(center.postNotification("ComOnIncomingFrame", &sender), std::runtime_error);

    int calls = 0;
    center.removeObserver(&observerA, "ComOnIncomingFrame");
    center.addObserver(&observerA, "ComOnIncomingFrame", [&](const Event&) { ++calls; });
    center.postNotification("ComOnIncomingFrame", &sender);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventCenterTest, ConcurrentPostersEachDeliverEveryEvent) {
    std::atomic<int> calls{0};
    center.addObserver(&observerA, "MonitorMotorEvent", [&](const Event& e) {
        calls.fetch_add(static_cast<int>(e.payload.intValue("value")));
    });
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                center.postNotification("MonitorMotorEvent", &sender, {"value", std::int64_t{1}});
        });
    }
    // Registering and removing other observers meanwhile must not disturb the deliveries.
    for (int i = 0; i < 500; ++i) {
        center.addObserver(&observerB, "MonitorMotorEvent", [](const Event&) {});
        center.removeObserver(&observerB, "MonitorMotorEvent");
    }
    for (auto& p : posters) p.join();
    EXPECT_EQ(calls.load(), kThreads * kPosts);
}

// Once removeObserver has returned, at most the one delivery already under way on the poster's
// thread may still finish; no further delivery starts.
TEST_F(EventCenterTest, NoNewDeliveryStartsAfterRemovalReturns) {
    std::atomic<int> delivered{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    center.addObserver(&observerA, "ComOnIncomingFrame",
                       [&](const Event&) { delivered.fetch_add(1); });

    std::thread poster([&] {
        while (!stop.load()) {
            center.postNotification("ComOnIncomingFrame", &sender);
            posted.fetch_add(1);
        }
    });
    EXPECT_TRUE(waitFor([&] { return delivered.load() > 100; }));
    center.removeObserver(&observerA, "ComOnIncomingFrame");
    const int atRemoval = delivered.load();
    const int postedAtRemoval = posted.load();
    EXPECT_TRUE(waitFor([&] { return posted.load() > postedAtRemoval + 1000; }));
    stop.store(true);
    poster.join();
    EXPECT_LE(delivered.load(), atRemoval + 1);
}

TEST(DefaultCenterTest, IsOneInstanceForTheProcess) {
    EventCenter* fromOtherThread = nullptr;
    std::thread other([&] { fromOtherThread = &EventCenter::defaultCenter(); });
    other.join();
    EXPECT_EQ(fromOtherThread, &EventCenter::defaultCenter());
}

}  // namespace
}  // namespace vornix
