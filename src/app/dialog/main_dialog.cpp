#include "app/dialog/main_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <new>
#include <utility>

#include "app/dialog/dialog_ids.h"
#include "config/settings.h"
#include "scan/job.h"
#include "store/pool.h"

namespace {

constexpr int kDialogWidth = 421;  // dialog units
constexpr int kDialogHeight = 198;

// Creates a control of the template: its id as object name, its place in pixels.
template <class W, class... Args>
W* MakeControl(QWidget* dlg, int id, QRect place, Args&&... args) {
    auto* control = new W(std::forward<Args>(args)..., dlg);
    control->setObjectName(IdName(id));
    control->setGeometry(place);
    return control;
}

void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

QString Local(const std::string& text) { return QString::fromLocal8Bit(text); }

}  // namespace

MainDialog::MainDialog(QWidget* owner, PMAINFORMINFO info)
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
    if (RunningWorkers() > 0) {
        CancelCurrentJob();
        WaitForWorkers();
    }
    // Status messages not shown yet give their texts back before the pool goes.
    QCoreApplication::removePostedEvents(this, StatusEvent::EventType());
    if (ownsGlobalPool_) {
        FreeAllSubMem(gMemBase);
        gMemBase = nullptr;
    }
    HandleMessage(this, this, DlgMsg::Destroy, nullptr);
}

void MainDialog::CreateControls() {
    const DialogUnits du(font(), kDialogWidth, kDialogHeight);
    setFixedSize(du.DialogSize());
    const QFont helv8 = HelvFont(8);
    const QColor darkRed(128, 0, 0);
    auto at = [&du](int x, int y, int w, int h) { return du.Rect(x, y, w, h); };

    // In the template's order, which is also the tab order.
    serverRoot_ = MakeControl<QLineEdit>(this, ID_SERVER_ROOT, at(5, 175, 200, 8));
    serverRoot_->setMaxLength(255);
    serverURL_ = MakeControl<QLineEdit>(this, ID_SERVER_URL, at(215, 175, 200, 8));
    serverURL_->setMaxLength(128);
    documentRoot_ = MakeControl<QLineEdit>(this, ID_DOCUMENT_ROOT, at(5, 155, 200, 8));
    documentRoot_->setMaxLength(255);
    topHTML_ = MakeControl<QLineEdit>(this, ID_TOP_HTML, at(215, 155, 200, 8));
    topHTML_->setMaxLength(128);
    for (QLineEdit* field : {serverRoot_, serverURL_, documentRoot_, topHTML_}) {
        field->setFont(helv8);
    }
    search_ =
        MakeControl<QPushButton>(this, ID_SEARCH, at(365, 103, 40, 14), QStringLiteral("Search"));
    search_->setDefault(true);
    auto* exitButton =
        MakeControl<QPushButton>(this, ID_EXIT, at(365, 20, 40, 14), QStringLiteral("Exit"));
    statusLine_ = MakeControl<QLabel>(this, ID_STATUS_LINE, at(5, 5, 205, 11), QString());
    SetTextColour(statusLine_, darkRed);

    struct Label {
        int id;
        const char* text;
        QRect place;
    };
    const Label labels[] = {
        {ID_SERVER_ROOT_LABEL, "Server Root", at(5, 185, 110, 8)},
        {ID_SERVER_URL_LABEL, "Server URL http://www.....", at(215, 185, 110, 8)},
        {ID_DOCUMENT_ROOT_LABEL, "Document Root", at(5, 165, 110, 8)},
        {ID_TOP_HTML_LABEL, "Top HTML (index.html)", at(215, 165, 110, 8)},
    };
    for (const Label& l : labels) {
        MakeControl<QLabel>(this, l.id, l.place, QString::fromLatin1(l.text))->setFont(helv8);
    }

    // The template gives the drop-down's whole extent. The closed field is about an entry
    // field high and ends above the progress list (12 units lower); the open list shows as
    // many lines as the rest of the extent holds.
    QRect extent = at(5, 105, 200, 37);
    report_ = MakeControl<QComboBox>(this, ID_REPORT, extent);
    report_->setFont(helv8);
    report_->setEditable(true);
    report_->setInsertPolicy(QComboBox::NoInsert);
    report_->setCompleter(nullptr);
    report_->lineEdit()->setMaxLength(511);
    int fieldHeight =
        std::clamp(report_->sizeHint().height(), at(0, 0, 1, 8).height(), at(0, 0, 1, 11).height());
    report_->setGeometry(extent.x(), extent.y(), extent.width(), fieldHeight);
    int lineHeight = QFontMetrics(helv8).height() + 2;
    report_->setMaxVisibleItems(std::max(1, (extent.height() - fieldHeight) / lineHeight));
    MakeControl<QLabel>(this, ID_REPORT_LABEL, at(5, 143, 110, 8), QStringLiteral("Report"))
        ->setFont(helv8);

    progress_ = MakeControl<QListWidget>(this, ID_PROGRESS_LIST, at(5, 68, 356, 62));
    progress_->setFont(HelvFont(9));
    auto* browse = MakeControl<QPushButton>(this, ID_BROWSE_REPORT, at(215, 133, 60, 10),
                                            QStringLiteral("Browse Report"));
    browse->setFont(helv8);
    auto* about =
        MakeControl<QPushButton>(this, ID_ABOUT, at(365, 42, 40, 14), QStringLiteral("About"));
    cancel_ =
        MakeControl<QPushButton>(this, ID_CANCEL, at(365, 78, 40, 14), QStringLiteral("Cancel"));
    cancel_->setEnabled(false);
    errors_ = MakeControl<QListWidget>(this, ID_ERROR_LIST, at(5, 21, 356, 33));
    for (QListWidget* list : {progress_, errors_}) {
        list->setUniformItemSizes(true);
        auto* scroll = new QTimer(list);
        scroll->setSingleShot(true);
        scroll->setInterval(0);
        connect(scroll, &QTimer::timeout, list, &QListWidget::scrollToBottom);
    }
    MakeControl<QLabel>(this, ID_ERROR_LABEL, at(6, 56, 80, 9), QStringLiteral("Error(s)"))
        ->setFont(helv8);
    auto* version = MakeControl<QLabel>(this, ID_VERSION_LINE, at(255, 5, 150, 11),
                                        QStringLiteral("Vexlink Version " VEXLINK_VERSION));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    checkHTTP_ = MakeControl<QCheckBox>(this, ID_CHECK_HTTP, at(305, 135, 110, 11),
                                        QStringLiteral("Check HTTP links"));
    checkHTTP_->setFont(helv8);

    const std::pair<QPushButton*, int> commands[] = {
        {search_, ID_SEARCH}, {exitButton, ID_EXIT}, {browse, ID_BROWSE_REPORT},
        {about, ID_ABOUT},    {cancel_, ID_CANCEL},
    };
    for (const auto& [button, id] : commands) {
        connect(button, &QPushButton::clicked, this, [this, id = id] { Command(id); });
    }
}

void MainDialog::InitDialog(PMAINFORMINFO info) {
    if (info == nullptr) info = new MainFormInfo{};
    HandleMessage(this, this, DlgMsg::InitDlg, info);
    // The global pool: this dialog creates it and releases it when it goes. A pool that
    // already exists (made by another front end of this process) is used as it is.
    bool poolFailed = false;
    if (gMemBase == nullptr) {
        if (AllocInitSubMem(&gMemBase, kGlobalPoolSize) == 0) {
            ownsGlobalPool_ = true;
        } else {
            gMemBase = nullptr;
            poolFailed = true;
        }
    }
    if (gFileName.empty()) SetDataPath(std::string());
    if (poolFailed) {
        statusLine_->setText(QStringLiteral("Error allocating Global Memory Buffer"));
    }

    MainDialogValues values;
    LoadMainSettings(&values);
    checkHTTP_->setChecked(gCheckLinks != 0);
    serverRoot_->setText(Local(values.ServerRoot));
    serverURL_->setText(Local(values.ServerURL));
    documentRoot_->setText(Local(values.DocumentRoot));
    topHTML_->setText(Local(values.TopHTML));
    for (const std::string& description : values.ReportDescriptions) {
        report_->addItem(Local(description));
    }
    report_->setCurrentIndex(values.ReportSelection);
}

bool MainDialog::event(QEvent* e) { return MainDlgProc(e); }

bool MainDialog::MainDlgProc(QEvent* e) {
    if (e->type() == StatusEvent::EventType()) {
        auto* status = static_cast<StatusEvent*>(e);
        Status(status->Mp1(), status->TakeMp2());
        return true;
    }
    if (e->type() == QEvent::Close) {
        // Closing ends the event loop; the window stays until the program takes it down.
        e->ignore();
        QCoreApplication::quit();
        return true;
    }
    return QDialog::event(e);
}

namespace {

// Adds a non-empty line at the end and scrolls the list to its end either way. Scrolling lays
// the whole list out again, so it is done once after the lines that arrive together (by a
// zero timer of the list), not once per line: a long search shows many thousands of lines.
void AppendLine(QListWidget* list, const char* line) {
    if (line[0] != '\0') list->addItem(QString::fromLocal8Bit(line));
    auto* scroll = list->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    if (scroll != nullptr && !scroll->isActive()) scroll->start();
}

}  // namespace

void MainDialog::Status(ULONG type, std::uintptr_t mp2) {
    if (type == ST_FINISHED) {
        search_->setEnabled(true);
        cancel_->setEnabled(false);
    }
    char line[512] = {};
    ULONG shown = SetTextError(type, mp2, line);
    AppendLine(progress_, line);
    if (shown == ST_ERROR) AppendLine(errors_, line);
}

MainDialog* OpenMain(QWidget* owner, PMAINFORMINFO info) {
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
