// Vexlink's entry point: the batch mode, or the main dialog.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/batch/batch.h"
#include "config/data_dir.h"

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

#if !defined(VEXLINK_WITH_DIALOG) && defined(VEXLINK_DIALOG_PROGRAM)
// The dialog is a program of its own, so that a batch run does not load the toolkit's libraries
// (about 7 ms of every run of a script). It is looked for only beside this program: where an
// install puts it (VEXLINK_DIALOG_INSTALLED, relative to the folder of the program), else in
// the same folder, as a build leaves it. Never through PATH, which is the user's to change.
int StartDialogProgram(char** argv) {
    const std::string folder = ProgramDirectory();
    for (const char* name : {VEXLINK_DIALOG_INSTALLED, VEXLINK_DIALOG_PROGRAM}) {
        const std::string dialog = folder + name;
        if (access(dialog.c_str(), X_OK) != 0) continue;
        execv(dialog.c_str(), argv);
        std::fprintf(stderr, "vexlink: cannot start the dialog %s: %s\n", dialog.c_str(),
                     std::strerror(errno));
        return 2;
    }
    std::fprintf(stderr,
                 "vexlink: the dialog program is missing (neither %s%s nor %s%s is there); "
                 "'vexlink --batch' still runs\n",
                 folder.c_str(), VEXLINK_DIALOG_INSTALLED, folder.c_str(), VEXLINK_DIALOG_PROGRAM);
    return 2;
}
#endif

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
#if defined(VEXLINK_WITH_DIALOG)
    return RunDialog(argc, argv);
#elif defined(VEXLINK_DIALOG_PROGRAM)
    return StartDialogProgram(argv);
#else
    return RunBatch(argc, argv);
#endif
}
