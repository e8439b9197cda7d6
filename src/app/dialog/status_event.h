// The status message as a Qt event: the worker posts it, the dialog's thread receives it, in
// posting order, without the worker ever waiting.
#pragma once

#include <QEvent>
#include <mutex>

#include "base/status.h"

class QObject;

class StatusEvent : public QEvent {
  public:
    // The event type, registered once.
    static QEvent::Type EventType();

    explicit StatusEvent(StatusMessage message);
    const StatusMessage& Message() const { return message_; }

  private:
    StatusMessage message_;
};

// The sink a job posts to: queues StatusEvents for one dialog. Safe from any thread.
class DialogStatusSink : public StatusSink {
  public:
    explicit DialogStatusSink(QObject* target) : target_(target) {}
    void Post(StatusMessage message) override;
    // After this no event reaches the dialog; later messages are accepted and dropped, so a
    // worker still running never waits for a post.
    void Detach();

  private:
    std::mutex lock_;
    QObject* target_;
};
