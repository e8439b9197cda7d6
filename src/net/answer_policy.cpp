#include "net/answer_policy.h"

#include <algorithm>

RemoteVerdict JudgeAnswer(long finalStatus, bool challenged, const std::vector<long>& accept) {
    if (finalStatus >= 100 &&
        std::find(accept.begin(), accept.end(), finalStatus) != accept.end()) {
        return RemoteVerdict::kOK;
    }
    if (finalStatus >= 200 && finalStatus < 300) return RemoteVerdict::kOK;
    if (finalStatus < 100) return RemoteVerdict::kBroken;
    if (finalStatus == 999) return RemoteVerdict::kUnverified;
    if (challenged && (finalStatus == 403 || finalStatus == 429 || finalStatus == 503)) {
        return RemoteVerdict::kUnverified;
    }
    // The checker has waited out and repeated a 429 already: the limit outlasts a patient
    // client, which says nothing about the link.
    if (finalStatus == 429) return RemoteVerdict::kUnverified;
    return finalStatus >= 400 ? RemoteVerdict::kBroken : RemoteVerdict::kNotBroken;
}
