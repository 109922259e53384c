// A list used as a first-in, first-out queue: the first entry is the head. No lock: a queue
// shared by several threads needs its caller's lock.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vornix {

namespace detail {
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

// What dequeue gives: an object's shared_ptr itself (empty when the queue is empty), or an
// optional value.
template <typename T>
using DequeueResult = std::conditional_t<detail::IsSharedPtr<T>::value, T, std::optional<T>>;

// Appends `object` at the end of the list (std::deque, std::vector, std::list).
template <typename List, typename Object>
void enqueue(List& list, Object&& object) {
    list.push_back(std::forward<Object>(object));
}

// Removes and returns the head of the list; absent when the list is empty.
template <typename List>
DequeueResult<typename List::value_type> dequeue(List& list) {
    if (list.empty()) return {};
    DequeueResult<typename List::value_type> head{std::move(list.front())};
    list.erase(list.begin());
    return head;
}

}  // namespace vornix
