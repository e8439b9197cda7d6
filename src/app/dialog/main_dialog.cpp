#include "app/dialog/main_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/dialog/dialog_ids.h"
#include "app/dialog/dialog_layout.h"
#include "app/dialog/findings_window.h"
#include "config/settings.h"
#include "log/debug_log.h"

MainDialog::MainDialog(QWidget* owner, const MainFormInfo& info)
    : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      sink_(this) {
    setObjectName(IdName(ID_MAIN_DIALOG));
    setWindowTitle(QStringLiteral("HTML Search"));
    CreateControls();
    InitDialog(info);
}

MainDialog::~MainDialog() {
    // A job still running must neither post to this dialog nor outlive its window handle.
    sink_.Detach();
    if (search_job_ != nullptr) {
        search_job_->Cancel();
        search_job_.reset();  // waits for the worker
    }
    QCoreApplication::removePostedEvents(this, StatusEvent::EventType());
}

void MainDialog::CreateControls() {
    const DialogUnits du(font(), kMainDialogLayout.width, kMainDialogLayout.height);
    setFixedSize(du.DialogSize());
    // In the table's order, which is also the tab order.
    for (const ControlLayout& row : kMainDialogLayout.controls) CreateControl(this, du, row);

    serverRoot_ = ControlOf<QLineEdit>(this, ID_SERVER_ROOT);
    serverURL_ = ControlOf<QLineEdit>(this, ID_SERVER_URL);
    documentRoot_ = ControlOf<QLineEdit>(this, ID_DOCUMENT_ROOT);
    topHTML_ = ControlOf<QLineEdit>(this, ID_TOP_HTML);
    search_ = ControlOf<QPushButton>(this, ID_SEARCH);
    cancel_ = ControlOf<QPushButton>(this, ID_CANCEL);
    statusLine_ = ControlOf<QLabel>(this, ID_STATUS_LINE);
    report_ = ControlOf<QComboBox>(this, ID_REPORT);
    progress_ = ControlOf<QListWidget>(this, ID_PROGRESS_LIST);
    errors_ = ControlOf<QListWidget>(this, ID_ERROR_LIST);
    checkHTTP_ = ControlOf<QCheckBox>(this, ID_CHECK_HTTP);

    for (QListWidget* list : {progress_, errors_}) {
        list->setUniformItemSizes(true);
        auto* scroll = new QTimer(list);
        scroll->setSingleShot(true);
        scroll->setInterval(0);
        connect(scroll, &QTimer::timeout, list, &QListWidget::scrollToBottom);
    }

    findingsButton_ = ControlOf<QPushButton>(this, ID_FINDINGS);
    ControlOf<QPushButton>(this, ID_SERVER_ROOT_CHOOSER)
        ->setToolTip(QStringLiteral("Choose the Server Root folder"));
    ControlOf<QPushButton>(this, ID_DOCUMENT_ROOT_CHOOSER)
        ->setToolTip(QStringLiteral("Choose the Document Root folder"));
    for (int id : {ID_SEARCH, ID_EXIT, ID_BROWSE_REPORT, ID_ABOUT, ID_CANCEL,
                   ID_SERVER_ROOT_CHOOSER, ID_DOCUMENT_ROOT_CHOOSER, ID_FINDINGS}) {
        connect(ControlOf<QPushButton>(this, id), &QPushButton::clicked, this,
                [this, id] { Command(id); });
    }

    findings_ = new FindingsWindow(this);
    // The job's findings are taken in its exit steps, after Finished: they are shown once the
    // job has ended.
    endWatch_ = new QTimer(this);
    endWatch_->setInterval(50);
    connect(endWatch_, &QTimer::timeout, this, [this] {
        if (search_job_ == nullptr || search_job_->Ended()) {
            endWatch_->stop();
            SearchEnded();
        }
    });
}

void MainDialog::InitDialog(const MainFormInfo& info) {
    dataPath_ = info.dataPath.empty() ? ResolveDataPath(std::string()) : info.dataPath;
    PlaceAndDecorate(this);
    profile_ = ProfileFileIn(dataPath_);

    MainSection main = LoadMainSection(profile_);
    settings_ = main.settings;
    ConfigureDebugLog(settings_.debug, dataPath_);
    checkHTTP_->setChecked(settings_.checkLinks);
    serverRoot_->setText(Local(main.serverRoot));
    serverURL_->setText(Local(main.serverURL));
    documentRoot_->setText(Local(main.documentRoot));
    topHTML_->setText(Local(main.topHTML));
    for (const std::string& description : main.reportDescriptions) {
        report_->addItem(Local(description));
    }
    report_->setCurrentIndex(main.reportSelection);
    if (!info.startNote.empty()) statusLine_->setText(Local(info.startNote));
}

bool MainDialog::event(QEvent* e) {
    if (e->type() == StatusEvent::EventType()) {
        Status(static_cast<StatusEvent*>(e)->Message());
        return true;
    }
    return QDialog::event(e);
}

void MainDialog::closeEvent(QCloseEvent* e) {
    e->ignore();
    QCoreApplication::quit();
}

namespace {

// Adds a non-empty line at the end and scrolls the list to its end either way. Scrolling lays
// the whole list out again, so it is done once after the lines that arrive together (by a
// zero timer of the list), not once per line: a long search shows many thousands of lines.
void AppendLine(QListWidget* list, const std::string& line) {
    if (!line.empty()) list->addItem(QString::fromLocal8Bit(line));
    auto* scroll = list->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    if (scroll != nullptr && !scroll->isActive()) scroll->start();
}

}  // namespace

void MainDialog::Status(const StatusMessage& message) {
    if (message.Type() == StatusType::kFinished) {
        search_->setEnabled(true);
        cancel_->setEnabled(false);
        endWatch_->start();
        if (search_job_ != nullptr && search_job_->Fatal()) {
            // The report could not capture standard error: the program ends with the line.
            const auto& fatal = *search_job_->Fatal();
            std::fputs(fatal.first.c_str(), stdout);
            std::fflush(nullptr);
            std::_Exit(fatal.second);
        }
    }
    std::string line = message.Line();
    AppendLine(progress_, line);
    if (message.Type() == StatusType::kError) AppendLine(errors_, line);
}

MainDialog* OpenMain(QWidget* owner, const MainFormInfo& info) {
    QWidget* frame = owner != nullptr ? owner->window() : nullptr;
    MainDialog* dialog = nullptr;
    try {
        dialog = new MainDialog(frame, info);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dialog->show();
    return dialog;
}
