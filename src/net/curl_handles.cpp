#include "net/curl_handles.h"

#include <mutex>

void InitCurlOnce() {
    static std::once_flag sOnce;
    // Never undone: curl_global_cleanup is not safe while another thread may still use curl,
    // and the process ends soon after its last check anyway.
    std::call_once(sOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
