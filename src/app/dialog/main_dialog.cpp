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
#include "log/debug_log.h"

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
    if (search_job_ != nullptr) {
        search_job_->Cancel();
        search_job_.reset();  // waits for the worker
    }
    QCoreApplication::removePostedEvents(this, StatusEvent::EventType());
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
    std::string dataPath = info->dataPath.empty() ? ResolveDataPath(std::string()) : info->dataPath;
    HandleMessage(this, this, DlgMsg::InitDlg, info);
    profile_ = ProfileFileIn(dataPath);

    MainSection main = LoadMainSection(profile_);
    settings_ = main.settings;
    ConfigureDebugLog(settings_.debug, dataPath);
    checkHTTP_->setChecked(settings_.checkLinks);
    serverRoot_->setText(Local(main.serverRoot));
    serverURL_->setText(Local(main.serverURL));
    documentRoot_->setText(Local(main.documentRoot));
    topHTML_->setText(Local(main.topHTML));
    for (const std::string& description : main.reportDescriptions) {
        report_->addItem(Local(description));
    }
    report_->setCurrentIndex(main.reportSelection);
}

bool MainDialog::event(QEvent* e) { return MainDlgProc(e); }

bool MainDialog::MainDlgProc(QEvent* e) {
    if (e->type() == StatusEvent::EventType()) {
        Status(static_cast<StatusEvent*>(e)->Message());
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
    }
    std::string line = message.Line();
    AppendLine(progress_, line);
    if (message.Type() == StatusType::kError) AppendLine(errors_, line);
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
