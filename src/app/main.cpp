// Vexlink's entry point: the batch mode, or the main dialog.
#include <csignal>
#include <cstring>

#include "app/batch/batch.h"

#ifdef VEXLINK_WITH_DIALOG
#include "app/dialog/dialog_main.h"
#endif

int main(int argc, char** argv) {
    // A remote check writes to sockets whose peer may have gone; that is a result, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--batch") == 0 || std::strcmp(argv[i], "--help") == 0 ||
            std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--version") == 0) {
            return RunBatch(argc, argv);
        }
    }
#ifdef VEXLINK_WITH_DIALOG
    return RunDialog(argc, argv);
#else
    return RunBatch(argc, argv);
#endif
}
