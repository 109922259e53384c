/*
 * Checks that enqueue and dequeue work as a first-in, first-out queue on several standard
 * containers, and that taking from an empty one reports absence.
 */
#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <string>
#include <vector>

#include "support/QueueAdditions.h"

namespace vornix {
namespace {

template <typename List>
void expectFirstInFirstOut() {
    List list;
    enqueue(list, typename List::value_type("x"));
    enqueue(list, typename List::value_type("y"));
    EXPECT_EQ(dequeue(list), std::optional<std::string>("x"));
    // Stops here if the size is wrong, because front() on an empty container is undefined.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), "y");
    EXPECT_EQ(dequeue(list), std::optional<std::string>("y"));
    EXPECT_EQ(dequeue(list), std::nullopt);
    EXPECT_TRUE(list.empty());
}

TEST(QueueAdditionsTest, DequeueGivesEntriesInOrderThenAbsent) {
    expectFirstInFirstOut<std::deque<std::string>>();
    expectFirstInFirstOut<std::vector<std::string>>();
    expectFirstInFirstOut<std::list<std::string>>();
}

// For shared pointers dequeue gives the pointer itself, not an optional around it, so null marks
// the empty queue. Comparing get() proves that the object was not copied.
TEST(QueueAdditionsTest, ObjectsComeOutAsTheSameSharedObjectOrEmpty) {
    std::deque<std::shared_ptr<int>> queue;
    const auto first = std::make_shared<int>(1);
    enqueue(queue, first);
    enqueue(queue, std::make_shared<int>(2));
    const std::shared_ptr<int> head = dequeue(queue);
    EXPECT_EQ(head.get(), first.get());
    EXPECT_EQ(*dequeue(queue), 2);
    EXPECT_EQ(dequeue(queue), nullptr);
}

}  // namespace
}  // namespace vornix
