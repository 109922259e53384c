/*
 * Fixes the contract of the event center: a handler is registered under an observer address and an
 * event name, and a post calls the matching handlers on the posting thread before it returns.
 * Registrations end through removeObserver or through the ObserverToken that addObserver returns,
 * so tests keep their tokens in variables for as long as deliveries are wanted. Much of the code
 * probes re-entrancy and concurrency, where handlers add, remove, post or throw during a delivery,
 * or other threads post while a registration ends. The remaining tests cover payload reads, token
 * moves and lifetimes.
 */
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

// A read with the wrong key or the wrong type does not fail but returns 0, "" or a null frame. A
// caller therefore can't tell a stored 0 from a missing value.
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

    // A default payload gives the same fallback values even when asked for the empty key.
    const EventPayload empty;
    EXPECT_EQ(empty.intValue(""), 0);
    EXPECT_EQ(empty.frameValue(""), nullptr);
}

TEST_F(EventCenterTest, DeliversSynchronouslyOnThePostingThreadToObserversOfThatNameOnly) {
    // Plain variables suffice although another thread writes them, because join orders those
    // writes before the reads.
    std::thread::id handlerThread;
    const void* seenSender = nullptr;
    std::int64_t seenState = -1;
    int otherCalls = 0;
    const auto tokenA =
        center.addObserver(&observerA, "ConnStateChangedEvent", [&](const Event& e) {
            handlerThread = std::this_thread::get_id();
            seenSender = e.sender;
            seenState = e.payload.intValue("state");
            EXPECT_EQ(e.name, "ConnStateChangedEvent");
        });
    // The token is kept although nothing reads it: dropping it would end the registration, and the
    // zero count would then prove nothing.
    const auto tokenB =
        center.addObserver(&observerB, "ReadVBattEvent", [&](const Event&) { ++otherCalls; });

    std::thread poster([&] {
        center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{2}});
    });
    // Must be read before join, since a joined thread object no longer reports the id it had.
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
    const auto token = center.addObserver(&observerA, "ComOnIncomingFrame", [&](const Event& e) {
        kept = e.payload.frameValue("data");
    });
    center.postNotification("ComOnIncomingFrame", &sender, {"data", frame});
    // Compares addresses, not contents: the payload shares the buffer instead of copying its
    // bytes.
    EXPECT_EQ(kept.get(), frame.get());
}

// Removal by name leaves the observer's other names and other observers alone. After the first
// removal, X reaches only B and Y only A, so both counts are 1. After the second, A has nothing
// left and only B's count rises, to 2.
TEST_F(EventCenterTest, RemovalEndsDeliveryForThatNameOrForAllNames) {
    int a = 0, b = 0;
    const auto ax = center.addObserver(&observerA, "X", [&](const Event&) { ++a; });
    const auto ay = center.addObserver(&observerA, "Y", [&](const Event&) { ++a; });
    const auto bx = center.addObserver(&observerB, "X", [&](const Event&) { ++b; });

    center.removeObserver(&observerA, "X");
    center.postNotification("X", &sender);
    center.postNotification("Y", &sender);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(ax.active());  // its registration is gone: dropping the token does nothing
    EXPECT_TRUE(ay.active());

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
    // Declared outside the handler so that the registration made inside it outlives that call.
    ObserverToken nested;
    const auto self = center.addObserver(&observerA, "ConnStateChangedEvent", [&](const Event&) {
        ++selfCalls;
        // Must take effect at once: the handler posts its own event name below and would call
        // itself without end if it were still registered.
        center.removeObserver(&observerA, "ConnStateChangedEvent");
        nested = center.addObserver(&observerB, "ReadRevisionEvent", [&](const Event& inner) {
            ++nestedCalls;
            EXPECT_EQ(inner.payload.stringValue("rev"), "2.0");
        });
        // The registration made just above, in the middle of a delivery, already receives this
        // post.
        center.postNotification("ReadRevisionEvent", &sender, {"rev", std::string("2.0")});
        center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    });

    center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    center.postNotification("ConnStateChangedEvent", &sender, {"state", std::int64_t{0}});
    // Four posts produce one call each: the nested connection event and the second outer one find
    // no handler, and the revision event is posted once.
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(nestedCalls, 1);
}

// Relies on handlers running in registration order. The first one ends the other two, one by
// observer and name and one by token, while the same post is still being delivered. A center that
// merely walked a copied list would call them anyway.
TEST_F(EventCenterTest, LaterRegistrationRemovedMidDeliveryIsNotCalled) {
    int laterCalls = 0;
    int observerC = 0;
    // Declared ahead of the first handler, which captures it by reference, and filled in before
    // the post.
    ObserverToken third;
    const auto first = center.addObserver(&observerA, "X", [&](const Event&) {
        center.removeObserver(&observerB, "X");
        third.reset();
    });
    const auto second = center.addObserver(&observerB, "X", [&](const Event&) { ++laterCalls; });
    third = center.addObserver(&observerC, "X", [&](const Event&) { ++laterCalls; });
    center.postNotification("X", &sender);
    EXPECT_EQ(laterCalls, 0);
}

// Handlers hold their objects by shared_ptr; dropping the last one from a removal may run a
// destructor that removes that object's other registrations.
TEST_F(EventCenterTest, HandlerCapturesMayRemoveObserversWhenReleased) {
    struct Owner {
        EventCenter& center;
        ~Owner() { center.removeObserver(this); }
    };
    // The temporary Owner is copied and then destroyed, so its destructor runs here as well;
    // nothing is registered yet, so that removal has no effect.
    auto owner = std::make_shared<Owner>(Owner{center});
    // A raw address identifies the observer without keeping the owner alive.
    const void* identity = owner.get();
    int calls = 0;
    auto batt =
        center.addObserver(identity, "ReadVBattEvent", [&calls, owner](const Event&) { ++calls; });
    const auto rev =
        center.addObserver(identity, "ReadRevisionEvent", [&calls](const Event&) { ++calls; });
    // The copy captured by the first handler is now the last reference to the owner.
    owner.reset();

    // The destructor calls removeObserver from inside this removal, so the center can't be holding
    // a non-recursive lock when it releases a handler. The second registration ends that way,
    // which the zero count confirms.
    batt.reset();  // releases the owner: its destructor runs
    center.postNotification("ReadRevisionEvent", &sender);
    EXPECT_EQ(calls, 0);
}

// The exception passes through postNotification to its caller. Removing, registering and posting
// afterwards shows that no lock or delivery state was left behind by the unwinding.
TEST_F(EventCenterTest, ExceptionFromAHandlerReachesThePosterAndLeavesTheCenterUsable) {
    auto token = center.addObserver(&observerA, "ComOnIncomingFrame",
                                    [](const Event&) { throw std::runtime_error("bad frame"); });
    EXPECT_THROW(center.postNotification("ComOnIncomingFrame", &sender), std::runtime_error);

    int calls = 0;
    center.removeObserver(&observerA, "ComOnIncomingFrame");
    token = center.addObserver(&observerA, "ComOnIncomingFrame", [&](const Event&) { ++calls; });
    center.postNotification("ComOnIncomingFrame", &sender);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventCenterTest, ConcurrentPostersEachDeliverEveryEvent) {
    // Atomic because the handler runs on four posting threads at the same time.
    std::atomic<int> calls{0};
    const auto token = center.addObserver(&observerA, "MonitorMotorEvent", [&](const Event& e) {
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
        // Covers both ways to end a registration: in odd rounds the token's destructor does it, in
        // even rounds removeObserver comes first and the destructor finds nothing left. Using the
        // second observer keeps the counted handler out of it.
        const auto other = center.addObserver(&observerB, "MonitorMotorEvent", [](const Event&) {});
        if (i % 2 == 0) center.removeObserver(&observerB, "MonitorMotorEvent");
    }
    for (auto& p : posters) p.join();
    // 4 threads with 2000 posts of value 1 must add up to exactly 8000; a lost or doubled delivery
    // changes the sum.
    EXPECT_EQ(calls.load(), kThreads * kPosts);
}

// The ways a registration ends: by the observer and name, by the observer, or by its token.
struct Removal {
    const char* name;
    // A plain function pointer, so the table's lambdas can't capture anything and get all they
    // need as arguments.
    void (*remove)(EventCenter& center, const void* observer, ObserverToken& token);
};

const Removal kRemovals[] = {
    {"ObserverAndName", [](EventCenter& c, const void* o,
                           ObserverToken&) { c.removeObserver(o, "ComOnIncomingFrame"); }},
    {"Observer", [](EventCenter& c, const void* o, ObserverToken&) { c.removeObserver(o); }},
    {"TokenReset", [](EventCenter&, const void*, ObserverToken& t) { t.reset(); }},
    {"TokenReplaced", [](EventCenter&, const void*, ObserverToken& t) { t = ObserverToken(); }},
};

// Found by GoogleTest through argument lookup, so a failure shows the name instead of the bytes of
// the struct.
void PrintTo(const Removal& removal, std::ostream* out) { *out << removal.name; }

class RemovalTest : public EventCenterTest, public ::testing::WithParamInterface<Removal> {};

// Once the removal has returned, at most the one delivery already under way on the poster's
// thread may still finish; no further delivery starts.
TEST_P(RemovalTest, NoNewDeliveryStartsAfterRemovalReturnsWhileAnotherThreadPosts) {
    std::atomic<int> delivered{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    // Not const, because two of the removals reset or replace the token itself.
    ObserverToken token = center.addObserver(&observerA, "ComOnIncomingFrame",
                                             [&](const Event&) { delivered.fetch_add(1); });

    std::thread poster([&] {
        while (!stop.load()) {
            center.postNotification("ComOnIncomingFrame", &sender);
            posted.fetch_add(1);
        }
    });
    // Waits until deliveries are in full flow, so the removal competes with a busy poster. The
    // check is non-fatal on purpose of control flow: returning here would destroy a thread that is
    // still joinable and end the process.
    EXPECT_TRUE(waitFor([&] { return delivered.load() > 100; }));
    GetParam().remove(center, &observerA, token);
    // Read only after the removal has returned. A delivery already started may add its 1 later,
    // which is the single extra call allowed below.
    const int atRemoval = delivered.load();
    const int postedAtRemoval = posted.load();
    // Another 1000 completed posts give a registration that wrongly survived ample chance to show
    // up in the count.
    EXPECT_TRUE(waitFor([&] { return posted.load() > postedAtRemoval + 1000; }));
    stop.store(true);
    poster.join();
    EXPECT_LE(delivered.load(), atRemoval + 1);
    // The token reports inactive whichever way the registration ended, even when it was not the
    // one used.
    EXPECT_FALSE(token.active());
}

// The names become part of the test names, so entries in the table must be unique and contain only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryWay, RemovalTest, ::testing::ValuesIn(kRemovals),
                         [](const auto& param) { return std::string(param.param.name); });

// The first post reaches both handlers and the second only the outer one, giving 1 and 2. Removal
// by observer and name would have ended both.
TEST_F(EventCenterTest, TokenRemovesItsOwnRegistrationOnlyWhenDestroyed) {
    int a = 0, b = 0;
    const auto other = center.addObserver(&observerA, "X", [&](const Event&) { ++b; });
    {
        const auto token = center.addObserver(&observerA, "X", [&](const Event&) { ++a; });
        EXPECT_TRUE(token.active());
        center.postNotification("X", &sender);
    }
    center.postNotification("X", &sender);
    // The same observer and name registered twice: only the token's own handler went.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(EventCenterTest, MovedTokenCarriesTheRegistrationAndTheMovedFromOneDoesNothing) {
    int calls = 0;
    auto first = center.addObserver(&observerA, "X", [&](const Event&) { ++calls; });
    ObserverToken second(std::move(first));
    first.reset();  // moved-from: removes nothing
    // Assigning to a moved-from token must not disturb the registration that the second token now
    // holds.
    first = ObserverToken();
    EXPECT_FALSE(first.active());
    EXPECT_TRUE(second.active());
    center.postNotification("X", &sender);
    EXPECT_EQ(calls, 1);

    // Moving a token onto a live one removes what the target held.
    int otherCalls = 0;
    ObserverToken target = center.addObserver(&observerB, "X", [&](const Event&) { ++otherCalls; });
    // The target first gives up its own registration, then takes over the other: the next post
    // raises calls to 2 and leaves otherCalls at 0.
    target = std::move(second);
    center.postNotification("X", &sender);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(otherCalls, 0);

    target.reset();
    target.reset();  // a reset token does nothing
    center.postNotification("X", &sender);
    EXPECT_EQ(calls, 2);
}

TEST(EventCenterLifetimeTest, TokenMayOutliveItsCenter) {
    int observer = 0;
    ObserverToken token;
    auto capture = std::make_shared<int>(0);
    // Observes the captured value without owning it, so its expiry reveals when the handler is
    // destroyed.
    std::weak_ptr<int> watched = capture;
    {
        EventCenter center;
        token = center.addObserver(&observer, "X", [capture](const Event&) {});
        // Leaves the handler's copy as the only owner; otherwise the value would survive the
        // center and the check below would fail.
        capture.reset();
        EXPECT_TRUE(token.active());
    }
    EXPECT_TRUE(watched.expired());  // the center took its handlers with it
    EXPECT_FALSE(token.active());
    token.reset();  // nothing left to remove, nothing touched
}

TEST(DefaultCenterTest, IsOneInstanceForTheProcess) {
    EventCenter* fromOtherThread = nullptr;
    // The first call in this test comes from another thread, and the join makes its result visible
    // before the addresses are compared.
    std::thread other([&] { fromOtherThread = &EventCenter::defaultCenter(); });
    other.join();
    EXPECT_EQ(fromOtherThread, &EventCenter::defaultCenter());
}

}  // namespace
}  // namespace vornix
