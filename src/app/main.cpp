// Vexlink's entry point: the batch mode, or the main dialog.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/batch/batch.h"

#ifdef VEXLINK_WITH_DIALOG
#include "app/dialog/dialog_main.h"
#endif

namespace {

// Standard input, output and error that were closed when the program started are /dev/null:
// a file the program opens later never takes their place (a report would receive the status
// lines, or the report's error capture would take the report itself).
void OpenMissingStandardFiles() {
    // In order from 0: the lowest free descriptor, which open takes, is the one closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) (void)open("/dev/null", O_RDWR);
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenMissingStandardFiles();
    // A remote check writes to sockets whose peer may have gone; that is a result, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A report beyond the file size limit is a write error (EFBIG), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
