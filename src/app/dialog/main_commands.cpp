// The main dialog's commands: Search, Cancel, Browse Report, About and Exit.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "app/dialog/about_dialog.h"
#include "app/dialog/dialog_ids.h"
#include "app/dialog/main_dialog.h"
#include "app/dialog/viewer.h"
#include "config/settings.h"
#include "log/debug_log.h"
#include "scan/job.h"

namespace {

// Copies a field's text into a buffer of size bytes. A text longer than the buffer holds is
// cut after its last whole character.
void CopyText(char* buffer, std::size_t size, const QString& text) {
    QString kept = text;
    QByteArray bytes = kept.toLocal8Bit();
    while (static_cast<std::size_t>(bytes.size()) >= size && !kept.isEmpty()) {
        bool pair = kept.size() >= 2 && kept.back().isLowSurrogate();
        kept.chop(pair ? 2 : 1);
        bytes = kept.toLocal8Bit();
    }
    std::snprintf(buffer, size, "%s", bytes.constData());
}

void SetCurrentJob(PHTMLINFOBLOCK HIB) {
    std::lock_guard<std::mutex> guard(gCritSec);
    gHIB = HIB;
}

ULONG Length(const char* text) { return static_cast<ULONG>(std::strlen(text)); }

}  // namespace

void MainDialog::Command(int id) {
    switch (id) {
        case ID_SEARCH:
            Search();
            break;
        case ID_CANCEL:
            Cancel();
            break;
        case ID_BROWSE_REPORT:
            BrowseReport();
            break;
        case ID_ABOUT:
            About();
            break;
        case ID_EXIT:
            // Closing goes through the event queue, as a close from the window frame does.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            break;
        default:
            break;
    }
}

void MainDialog::Search() {
    PHTMLINFOBLOCK HIB = gMemBase != nullptr ? NewInfoBlock(gMemBase) : nullptr;
    if (HIB == nullptr) {
        // Without the global pool, or with no room in it, no job can start.
        statusLine_->setText(QStringLiteral("Error allocating Global Memory Buffer"));
        return;
    }
    SetCurrentJob(HIB);
    ThreadCounter += 1;  // used up even when the input is refused below
    HIB->tnum = static_cast<ULONG>(ThreadCounter);
    HIB->hwnd = &sink_;
    HIB->Options = 0xC001;

    char line[64];
    std::snprintf(line, sizeof line, "HWND=%lu", static_cast<unsigned long>(winId()));
    MsgLog(line);

    CopyText(HIB->ServerRoot, sizeof HIB->ServerRoot, serverRoot_->text());
    MsgLog(HIB->ServerRoot);
    if (HIB->ServerRoot[0] == '\0') {
        statusLine_->setText(QStringLiteral("Invalid Server Root"));
        SetCurrentJob(nullptr);
        FreeInfoBlock(HIB);
        return;
    }
    HIB->ServerRootLen = Length(HIB->ServerRoot);
    CopyText(HIB->ServerURL, sizeof HIB->ServerURL, serverURL_->text());
    MsgLog(HIB->ServerURL);
    HIB->ServerURLLen = Length(HIB->ServerURL);
    std::snprintf(HIB->SearchKey, sizeof HIB->SearchKey, "*.*");
    LoadReportDefinition(report_->currentIndex(), HIB->Report, sizeof HIB->Report);
    CopyText(HIB->DocumentRoot, sizeof HIB->DocumentRoot, documentRoot_->text());
    MsgLog(HIB->DocumentRoot);
    HIB->DocumentRootLen = Length(HIB->DocumentRoot);
    CopyText(HIB->ReportDescription, sizeof HIB->ReportDescription, report_->currentText());
    MsgLog(HIB->ReportDescription);
    CopyText(HIB->TopHTML, sizeof HIB->TopHTML, topHTML_->text());
    MsgLog(HIB->TopHTML);

    search_->setEnabled(false);
    progress_->clear();
    errors_->clear();
    gCheckLinks = checkHTTP_->isChecked() ? 1 : 0;
    APIRET rc = SearchStart(HIB);
    if (rc != 0) {
        // No worker took the job: nothing will post Finished, so the dialog takes it back.
        SetCurrentJob(nullptr);
        FreeInfoBlock(HIB);
        search_->setEnabled(true);
        statusLine_->setText(QStringLiteral("Error starting the search RC=%1").arg(rc));
        return;
    }
    cancel_->setEnabled(true);
}

void MainDialog::Cancel() {
    cancel_->setEnabled(false);
    CancelCurrentJob();
}

void MainDialog::BrowseReport() {
    std::string file = ReportFileOf(report_->currentIndex());
    char line[600];
    std::snprintf(line, sizeof line, "%s %s", gBrowser, file.c_str());
    MsgLog(line);
    // Whether the viewer starts is not reported.
    lastViewer_ = StartViewer(gBrowser, file);
}

void MainDialog::About() {
    QPointer<AboutDialog> about = OpenABOUT(this, nullptr);
    if (about.isNull()) return;
    lastAboutResult_ = about->exec();
}
