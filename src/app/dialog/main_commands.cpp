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
#include <memory>

#include "app/dialog/about_dialog.h"
#include "app/dialog/dialog_ids.h"
#include "app/dialog/main_dialog.h"
#include "app/dialog/viewer.h"
#include "config/data_lock.h"
#include "config/settings.h"
#include "job/search.h"
#include "log/debug_log.h"

namespace {

// A field's text as a field of size bytes (its NUL included) holds it: a longer text is cut
// after its last whole character.
std::string FieldText(const QString& text, std::size_t size) {
    QString kept = text;
    QByteArray bytes = kept.toLocal8Bit();
    while (static_cast<std::size_t>(bytes.size()) >= size && !kept.isEmpty()) {
        bool pair = kept.size() >= 2 && kept.back().isLowSurrogate();
        kept.chop(pair ? 2 : 1);
        bytes = kept.toLocal8Bit();
    }
    return std::string(bytes.constData(), std::strlen(bytes.constData()));
}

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
    SearchRequest request;
    request.settings = settings_;
    request.settings.checkLinks = checkHTTP_->isChecked();
    request.serverRoot = FieldText(serverRoot_->text(), kServerRootSize);
    request.serverURL = FieldText(serverURL_->text(), kServerURLSize);
    request.documentRoot = FieldText(documentRoot_->text(), kDocumentRootSize);
    request.topHTML = FieldText(topHTML_->text(), kTopHTMLSize);
    request.reportDescription = FieldText(report_->currentText(), kReportDescriptionSize);
    request.report = LoadReportDefinition(profile_, report_->currentIndex());

    char line[64];
    std::snprintf(line, sizeof line, "HWND=%lu", static_cast<unsigned long>(winId()));
    MsgLog(line);

    // The previous search has posted Finished: waiting for its worker takes no time.
    search_job_.reset();
    // One run at a time on the data directory: the job holds its lock until it finishes.
    auto lock = std::make_shared<DataDirLock>(dataPath_);
    if (lock->Busy()) {
        statusLine_->setText(QString::fromLocal8Bit(lock->BusyText().c_str()));
        return;
    }
    request.dataLock = std::move(lock);
    StartResult started = StartSearch(request, sink_);
    if (started.error == StartError::kInvalidServerRoot) {
        statusLine_->setText(QString::fromUtf8(StartErrorText(started.error)));
        return;
    }
    progress_->clear();
    errors_->clear();
    if (!started.search) {
        // No worker took the job: nothing will post Finished.
        statusLine_->setText(QStringLiteral("Error starting the search RC=%1").arg(started.code));
        return;
    }
    search_job_ = std::move(started.search);
    search_->setEnabled(false);
    cancel_->setEnabled(true);
}

void MainDialog::Cancel() {
    cancel_->setEnabled(false);
    if (search_job_ != nullptr) search_job_->Cancel();
}

void MainDialog::BrowseReport() {
    std::string file = ReportFileOf(profile_, report_->currentIndex());
    char line[600];
    std::snprintf(line, sizeof line, "%s %s", settings_.browser.c_str(), file.c_str());
    MsgLog(line);
    // Whether the viewer starts is not reported.
    lastViewer_ = StartViewer(settings_.browser.c_str(), file);
}

void MainDialog::About() {
    QPointer<AboutDialog> about = OpenAbout(this);
    if (about.isNull()) return;
    lastAboutResult_ = about->exec();
}
