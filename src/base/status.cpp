#include "base/status.h"

#include <cstdio>

std::string StatusMessage::Line() const {
    constexpr std::size_t kLine = 512;
    char line[kLine];
    switch (type_) {
        case StatusType::kReady:
            std::snprintf(line, kLine, "[%lu] Ready", job_);
            break;
        case StatusType::kFinished:
            std::snprintf(line, kLine, "[%lu] Finished", job_);
            break;
        case StatusType::kDirectory:
            std::snprintf(line, kLine, "DIRECTORY:%s", text_.c_str());
            break;
        case StatusType::kDocument:
            std::snprintf(line, kLine, "Processing:%s", text_.c_str());
            break;
        default:
            std::snprintf(line, kLine, "%s", text_.c_str());
            break;
    }
    return line;
}
