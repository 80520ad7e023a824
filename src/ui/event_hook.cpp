/*
 * Passes the target's events through Qt's event filter to one stored function, whose result
 * decides whether they go further.
 */
#include "ui/event_hook.hpp"

#include <utility>

namespace quivane {

EventHook::EventHook(QObject& target, Function function)
    : QObject(&target), target_(&target), function_(std::move(function)) {}

EventHook* EventHook::install(QObject& target, Function function) {
    auto* hook = new EventHook(target, std::move(function));
    target.installEventFilter(hook);
    return hook;
}

bool EventHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        return function_(event);
    }
    // The base filter returns false, so events of other objects pass on.
    return QObject::eventFilter(watched, event);
}

}  // namespace quivane
