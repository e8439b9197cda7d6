#include "app/dialog/status_event.h"

#include <QCoreApplication>

QEvent::Type StatusEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

StatusEvent::StatusEvent(ULONG mp1, std::uintptr_t mp2)
    : QEvent(EventType()), mp1_(mp1), mp2_(mp2) {}

StatusEvent::~StatusEvent() {
    if (!taken_) {
        char scratch[512] = {};
        SetTextError(mp1_, mp2_, scratch);
    }
}

std::uintptr_t StatusEvent::TakeMp2() {
    taken_ = true;
    return mp2_;
}

bool DialogStatusSink::Post(ULONG mp1, std::uintptr_t mp2) {
    std::lock_guard<std::mutex> guard(lock_);
    if (target_ == nullptr) {
        char scratch[512] = {};
        SetTextError(mp1, mp2, scratch);
        return true;
    }
    QCoreApplication::postEvent(target_, new StatusEvent(mp1, mp2));
    return true;
}

void DialogStatusSink::Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    target_ = nullptr;
}
