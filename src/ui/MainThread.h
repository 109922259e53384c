// The hop to the main thread: queues one call on the controller for the main thread's event
// loop and returns at once, from any thread (also from the main thread itself: the call runs
// after the current event). Nothing is queued once the controller is gone.
#pragma once

#include <QMetaObject>
#include <mutex>
#include <utility>

#include "ui/MasterViewController.h"
#include "ui/MasterViewShared.h"

namespace vornix {

template <typename Work>
void onMainThread(MasterViewShared& shared, Work work) {
    std::lock_guard lock(shared.m_hopMutex);
    MasterViewController* controller = shared.m_controller;
    if (controller == nullptr) return;
    QMetaObject::invokeMethod(
        controller, [controller, work = std::move(work)]() mutable { work(*controller); },
        Qt::QueuedConnection);
}

}  // namespace vornix
