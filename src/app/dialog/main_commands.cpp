// The main dialog's commands: Search, Cancel, Browse Report, About and Exit, the folder
// choosers and the findings window.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/dialog/about_dialog.h"
#include "app/dialog/dialog_ids.h"
#include "app/dialog/findings_window.h"
#include "app/dialog/main_dialog.h"
#include "app/dialog/viewer.h"
#include "base/text.h"
#include "config/data_lock.h"
#include "config/profile_writer.h"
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
        case ID_SERVER_ROOT_CHOOSER:
            ChooseFolder(serverRoot_, QStringLiteral("Server Root"));
            break;
        case ID_DOCUMENT_ROOT_CHOOSER:
            ChooseFolder(documentRoot_, QStringLiteral("Document Root"));
            break;
        case ID_FINDINGS:
            if (findingsReady_) ShowFindings(true);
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
    // A URL in the field crawls that site.
    SetDocumentRoot(&request, FieldText(documentRoot_->text(), kDocumentRootSize));
    request.topHTML = FieldText(topHTML_->text(), kTopHTMLSize);
    request.reportDescription = FieldText(report_->currentText(), kReportDescriptionSize);
    request.report = LoadReportDefinition(profile_, report_->currentIndex());
    // The findings window shows what the batch listing lists, and the unmatched files.
    request.collectFindings = FindingsScope::kProblems;

    char line[64];
    std::snprintf(line, sizeof line, "HWND=%lu", static_cast<unsigned long>(winId()));
    MsgLog(line);

    // The previous search has posted Finished: waiting for its worker takes no time.
    endWatch_->stop();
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
    findingsReady_ = false;
    findingsButton_->setEnabled(false);
    findings_->Clear();
    KeepFields(request);
}

void MainDialog::KeepFields(const SearchRequest& request) {
    // Only the keys whose value the search changed are written; a field that shows what the
    // profile gives (a relative path of it taken from the data directory) leaves its line.
    const MainSection now = LoadMainSection(profile_);
    std::vector<ProfileValue> changed;
    auto keep = [&](const char* key, const std::string& used, const std::string& profile) {
        if (used != profile) changed.push_back({key, used});
    };
    keep("ServerRoot", request.serverRoot, now.serverRoot);
    keep("ServerURL", request.serverURL, now.serverURL);
    keep("DocumentRoot",
         request.crawl.startURL.empty() ? request.documentRoot : request.crawl.startURL,
         now.documentRoot);
    keep("TopHTML", request.topHTML, now.topHTML);
    if (changed.empty()) return;
    std::string why = StoreProfileValues(profile_, "Vexlink", changed);
    if (why.empty()) return;
    std::string line = "Cannot keep the fields in the profile " + profile_ + ": " + why;
    MsgLog(line.c_str());
    statusLine_->setText(ShownText(line));
}

void MainDialog::ChooseFolder(QLineEdit* field, const QString& title) {
    auto* chooser = new QFileDialog(this, title, field->text());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, field, [field](const QString& folder) {
        if (!folder.isEmpty()) field->setText(folder);
    });
    chooser->open();
}

namespace {

// The report file of the profile's dashboard: the first report definition whose section is
// named Dashboard or whose description says "dashboard" (letter case ignored); empty when none.
std::string DashboardReport(const std::string& profile, const QComboBox* reports) {
    for (int i = 0; i < reports->count(); ++i) {
        ReportDefinition def = LoadReportDefinition(profile, i);
        const std::string description = reports->itemText(i).toLocal8Bit().toStdString();
        if (def.reportFile.empty()) continue;
        if (EqualNoCase(def.section, "Dashboard") ||
            FindNoCase(description, "dashboard") != std::string::npos) {
            return def.reportFile;
        }
    }
    return {};
}

}  // namespace

void MainDialog::SearchEnded() {
    if (search_job_ == nullptr) return;
    FindingsActions actions;
    actions.browser = settings_.browser;
    actions.dashboardReport = DashboardReport(profile_, report_);
    findings_->SetFindings(search_job_->Findings(), actions);
    findingsReady_ = true;
    findingsButton_->setEnabled(true);
    // It opens on its own when the search found something, unless the search was cancelled.
    if (findings_->Model()->rowCount() > 0 && !search_job_->Cancelled()) ShowFindings(false);
}

void MainDialog::ShowFindings(bool raise) {
    if (!findings_->isVisible()) {
        findings_->show();
    } else if (raise) {
        findings_->raise();
        findings_->activateWindow();
    }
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
