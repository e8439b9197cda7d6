// Status messages: what a running search tells its front end, and where it tells it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

// text as a line of the front ends shows it: control characters as "\n", "\t", "\r" or "\xHH",
// a backslash that would read as the start of such an escape doubled; no length limit.
std::string EscapeControls(std::string_view text);
// The same, appended to *shown (a listing of many lines makes no string per line).
void AppendEscapedControls(std::string_view text, std::string* shown);

// The kinds of status message, with the numbers the front ends and the debug log know them by.
enum class StatusType : int {
    kReady = 1,      // the job has started; carries the job number
    kFinished = 2,   // the job has ended; carries the job number
    kDirectory = 3,  // a directory is being listed
    kDocument = 4,   // a document is being read
    kProgress = 5,   // any other progress text
    kError = 6,      // an error the user should see
};

// The start of a progress text that warns: something did not work and the search goes on
// without it (a cache that cannot be used). The batch mode shows these lines on standard error
// beside the error lines, but they do not make its exit status 1.
inline constexpr std::string_view kWarningPrefix = "Warning: ";

// One status message. It owns its text, so it can cross threads and be dropped anywhere
// without anybody having to give memory back.
class StatusMessage {
  public:
    static StatusMessage Ready(unsigned long job) { return {StatusType::kReady, job, {}}; }
    static StatusMessage Finished(unsigned long job) { return {StatusType::kFinished, job, {}}; }
    static StatusMessage Text(StatusType type, std::string text) {
        return {type, 0, std::move(text)};
    }

    StatusMessage(StatusMessage&&) noexcept = default;
    StatusMessage& operator=(StatusMessage&&) noexcept = default;
    StatusMessage(const StatusMessage&) = delete;
    StatusMessage& operator=(const StatusMessage&) = delete;

    StatusType Type() const { return type_; }
    unsigned long Job() const { return job_; }
    const std::string& Body() const { return text_; }

    // The line a front end shows: "[1] Ready", "DIRECTORY:...", "Processing:...", or the text;
    // at most 511 characters, as the status lines always were. Control characters of the text
    // (below 0x20, and 0x7F) are shown as "\n", "\t", "\r" or "\xHH", and a backslash that would
    // read as the start of such an escape as "\\"; Body() keeps the text as it was.
    std::string Line() const;

  private:
    StatusMessage(StatusType type, unsigned long job, std::string text)
        : type_(type), job_(job), text_(std::move(text)) {}

    StatusType type_;
    unsigned long job_;
    std::string text_;
};

// Where a job's status messages go: the dialog or the batch front end. Post never blocks for
// long; it queues the message for the front end's thread, in posting order.
class StatusSink {
  public:
    virtual ~StatusSink() = default;
    virtual void Post(StatusMessage message) = 0;
};
