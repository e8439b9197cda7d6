/*
 * Turns status messages into queued Qt events, with one mutex ordering Post against Detach.
 */
#include "app/dialog/status_event.h"

#include <QCoreApplication>
#include <utility>

QEvent::Type StatusEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

StatusEvent::StatusEvent(StatusMessage message)
    : QEvent(EventType()), message_(std::move(message)) {}

void DialogStatusSink::Post(StatusMessage message) {
    // Held through postEvent, so once Detach returns no post is still using the target.
    std::lock_guard<std::mutex> guard(lock_);
    if (target_ == nullptr) return;
    QCoreApplication::postEvent(target_, new StatusEvent(std::move(message)));
}

void DialogStatusSink::Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    // Events already queued stay queued; the dialog's destructor removes them afterwards.
    target_ = nullptr;
}
