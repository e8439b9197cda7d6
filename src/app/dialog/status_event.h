// The status message as a Qt event: the worker posts it, the dialog's thread receives it, in
// posting order, without the worker ever waiting.
#pragma once

#include <QEvent>
#include <cstdint>
#include <mutex>

#include "scan/job.h"

class QObject;

class StatusEvent : public QEvent {
  public:
    // The event type, registered once.
    static QEvent::Type EventType();

    StatusEvent(ULONG mp1, std::uintptr_t mp2);
    // An event that is dropped unread (its receiver went away) still returns its InfoMsg.
    ~StatusEvent() override;
    StatusEvent(const StatusEvent&) = delete;
    StatusEvent& operator=(const StatusEvent&) = delete;

    ULONG Mp1() const { return mp1_; }
    // Hands the second parameter over to the receiver, which formats it with SetTextError (and
    // so frees an InfoMsg).
    std::uintptr_t TakeMp2();

  private:
    ULONG mp1_;
    std::uintptr_t mp2_;
    bool taken_ = false;
};

// The window handle a job posts to: queues StatusEvents for one dialog. Safe from any thread.
class DialogStatusSink : public StatusSink {
  public:
    explicit DialogStatusSink(QObject* target) : target_(target) {}
    bool Post(ULONG mp1, std::uintptr_t mp2) override;
    // After this no event reaches the dialog; later messages are accepted and dropped (an
    // InfoMsg is returned to its pool), so a worker still running never waits for a post.
    void Detach();

  private:
    std::mutex lock_;
    QObject* target_;
};
