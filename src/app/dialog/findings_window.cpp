/*
 * Builds the findings window and carries out its actions on the current row. Findings go into the
 * model, the proxy filters and sorts them, and the table shows the proxy, so a row in view has to
 * be mapped back before its finding can be read. A change of a filter or of the findings ends by
 * updating the buttons and the count. The actions work on the raw document and link texts, while
 * messages use the escaped ones; the label under the table is shared by the count and the
 * messages, so the later one replaces the earlier.
 */
#include "app/dialog/findings_window.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/dialog/dialog_ids.h"
#include "app/dialog/dialog_layout.h"
#include "app/dialog/viewer.h"

namespace {

// In a dialog, push buttons are auto-default unless told otherwise, and Enter in the text filter
// would then press one of them.
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

FindingsWindow::FindingsWindow(QWidget* owner) : QDialog(owner, Qt::Window) {
    setObjectName(QStringLiteral("findingsWindow"));
    setWindowTitle(QStringLiteral("Findings"));
    setWindowIcon(ProgramIcon());
    setSizeGripEnabled(true);

    filter_.setSourceModel(&model_);
    filter_.setDynamicSortFilter(true);

    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("kindFilter"));
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("textFilter"));
    text_->setPlaceholderText(QStringLiteral("Filter by text"));
    text_->setClearButtonEnabled(true);
    auto* filters = new QHBoxLayout;
    auto* kindLabel = new QLabel(QStringLiteral("&Kind:"), this);
    kindLabel->setBuddy(kind_);
    auto* textLabel = new QLabel(QStringLiteral("&Text:"), this);
    textLabel->setBuddy(text_);
    filters->addWidget(kindLabel);
    filters->addWidget(kind_);
    filters->addSpacing(12);
    filters->addWidget(textLabel);
    filters->addWidget(text_, 1);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("findingsTable"));
    table_->setModel(&filter_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder);  // the order of the tree until one is chosen
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    // A long path keeps its start and its file name.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setAlternatingRowColors(true);
    // Fixed row heights and column widths: the view never measures all rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->verticalHeader()->hide();
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // The widths are in average characters of the table's font, so they follow the font: with 8
    // pixels a character, the document column gets 60 * 8 = 480.
    const int ch = table_->fontMetrics().averageCharWidth();
    const QFontMetrics& fm = table_->fontMetrics();
    header->resizeSection(FindingsModel::kKindColumn,
                          fm.horizontalAdvance(QStringLiteral("unmatched file")) + 3 * ch);
    header->resizeSection(FindingsModel::kDocumentColumn, 60 * ch);
    header->resizeSection(FindingsModel::kLineColumn, 7 * ch);
    header->resizeSection(FindingsModel::kLinkColumn, 30 * ch);

    openDocument_ = Button("&Open Document", "openDocument", this);
    openInEditor_ = Button("Open in &Editor", "openInEditor", this);
    copyLink_ = Button("&Copy Link", "copyLink", this);
    openDashboard_ = Button("Open &Dashboard", "openDashboard", this);
    QPushButton* close = Button("Close", "closeFindings", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {openDocument_, openInEditor_, copyLink_, openDashboard_}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    buttons->addWidget(close);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("findingsStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(150 * ch, 24 * (table_->fontMetrics().height() + 6));

    // The item's data is the kind's number, or -1 for all kinds, which becomes an empty optional
    // and turns the kind filter off.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        int kind = kind_->currentData().toInt();
        filter_.SetKind(kind < 0 ? std::nullopt : std::optional(static_cast<FindingKind>(kind)));
        Refiltered();
    });
    connect(text_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.SetText(text);
        Refiltered();
    });
    // This has to come after setModel, which gives the table a new selection model; a connection
    // to an earlier one would miss the changes.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { UpdateButtons(); });
    connect(table_, &QTableView::doubleClicked, this, [this] { OpenDocument(); });
    connect(openDocument_, &QPushButton::clicked, this, [this] { OpenDocument(); });
    connect(openInEditor_, &QPushButton::clicked, this, [this] { OpenInEditor(); });
    connect(copyLink_, &QPushButton::clicked, this, [this] { CopyLink(); });
    connect(openDashboard_, &QPushButton::clicked, this, [this] { OpenDashboard(); });
    // Closing only hides the window, so the findings and filters are still there when it is shown
    // again.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    // The first fill runs on an empty model, so the entries exist with a count of 0 before any
    // search.
    FillKindFilter();
    UpdateButtons();
    ShowCount();
}

// The actions are stored first because UpdateButtons reads the dashboard's path from them. The
// filters are left alone, so new findings may be partly or wholly hidden from the start.
void FindingsWindow::SetFindings(const SearchFindings& findings, const FindingsActions& actions) {
    actions_ = actions;
    model_.SetFindings(findings);
    // A section of -1 means that no column was chosen, and the rows then stay in the order of the
    // model.
    if (table_->horizontalHeader()->sortIndicatorSection() >= 0) {
        filter_.sort(table_->horizontalHeader()->sortIndicatorSection(),
                     table_->horizontalHeader()->sortIndicatorOrder());
    }
    FillKindFilter();
    // The model reset has dropped the current row, so the first row in view takes its place. With
    // no row in view nothing becomes current, which is why the buttons are updated explicitly
    // below.
    if (filter_.rowCount() > 0) table_->setCurrentIndex(filter_.index(0, 0));
    UpdateButtons();
    ShowCount();
}

// Passing the present actions back keeps the dashboard button as it was, while the buttons that
// need a row go off.
void FindingsWindow::Clear() { SetFindings(SearchFindings{}, actions_); }

// Rebuilds the entries because their texts carry counts. The counts come from the model, so they
// cover rows that the filters hide, too.
void FindingsWindow::FillKindFilter() {
    // Before the first fill the box has no current item, and that counts as all kinds.
    const int chosen = kind_->currentIndex() < 0 ? -1 : kind_->currentData().toInt();
    // Clearing and adding items changes the current index. Unblocked, those signals would switch
    // the proxy to other kinds along the way and lose the chosen filter.
    QSignalBlocker quiet(kind_);
    kind_->clear();
    kind_->addItem(QStringLiteral("All kinds (%1)").arg(model_.rowCount()), -1);
    for (int k = 0; k < kFindingKinds; ++k) {
        const auto kind = static_cast<FindingKind>(k);
        kind_->addItem(QStringLiteral("%1 (%2)")
                           .arg(QString::fromLatin1(FindingKindName(kind)))
                           .arg(model_.Count(kind)),
                       k);
    }
    // Entry 0 is all kinds (-1) and kind k sits at k + 1, so a chosen 2 goes back to entry 3. The
    // proxy still holds this kind and needs no new call.
    kind_->setCurrentIndex(chosen + 1);
}

void FindingsWindow::Refiltered() {
    // The view is made anew: its first row becomes the current one, so the actions go on.
    if (Current() == nullptr && filter_.rowCount() > 0)
        table_->setCurrentIndex(filter_.index(0, 0));
    ShowCount();
    UpdateButtons();
}

// Maps the view's row through the proxy to the model's row. The pointer leads into the model's own
// list, so it must not be kept across SetFindings.
const FindingRow* FindingsWindow::Current() const {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return nullptr;
    return &model_.Row(filter_.mapToSource(current).row());
}

QString FindingsWindow::StatusText() const { return status_->text(); }

void FindingsWindow::UpdateButtons() {
    const bool row = Current() != nullptr;
    openDocument_->setEnabled(row);
    openInEditor_->setEnabled(row);
    copyLink_->setEnabled(row);
    // The dashboard belongs to the profile and not to a finding, so this button does not depend on
    // the current row.
    openDashboard_->setEnabled(!actions_.dashboardReport.empty());
    openDashboard_->setToolTip(
        actions_.dashboardReport.empty()
            ? QStringLiteral("No report definition of the profile is a dashboard")
            : Local(actions_.dashboardReport));
}

// With 12 findings this says "12 findings" when the filters hide none and "3 of 12 findings" when
// they leave three.
void FindingsWindow::ShowCount() {
    const int all = model_.rowCount();
    const int shown = filter_.rowCount();
    Say(shown == all ? QStringLiteral("%1 findings").arg(all)
                     : QStringLiteral("%1 of %2 findings").arg(shown).arg(all));
}

void FindingsWindow::Say(const QString& text) { status_->setText(text); }

// The id is recorded for a failed start as well, so LastStarted() tells of the latest attempt. A
// successful start leaves the status line as it is.
void FindingsWindow::Started(pid_t pid, const std::string& program) {
    lastStarted_ = pid;
    if (pid < 0) Say(QStringLiteral("Cannot start %1").arg(ShownText(program)));
}

// Also runs on a double click, where no button state guards it, so it checks for a current row
// itself.
void FindingsWindow::OpenDocument() {
    const FindingRow* row = Current();
    if (row == nullptr) return;
    if (actions_.browser.empty()) {
        // Without this, LastStarted() would still give the program of an earlier action.
        lastStarted_ = -1;
        Say(QStringLiteral("No viewer: the profile's Browser key is empty"));
        return;
    }
    Started(StartProgram({actions_.browser, FileArgument(row->document)}), actions_.browser);
}

void FindingsWindow::OpenInEditor() {
    const FindingRow* row = Current();
    if (row == nullptr) return;
    std::vector<std::string> argv = EditorCommand(row->document, row->line);
    // An empty command means that no editor is set; this return also makes argv[0] below valid.
    if (argv.empty()) {
        lastStarted_ = -1;
        Say(QStringLiteral("No editor: set VISUAL or EDITOR to the editor's command"));
        return;
    }
    Started(StartProgram(argv), argv[0]);
}

void FindingsWindow::CopyLink() {
    const FindingRow* row = Current();
    if (row == nullptr) return;
    // An unmatched file has no link: its path is what there is to copy.
    const std::string& text = row->kind == FindingKind::kUnmatchedFile ? row->document : row->link;
    // The clipboard gets the text without escapes, so that it can be used elsewhere; only the
    // message shows control characters escaped.
    QApplication::clipboard()->setText(Local(text));
    Say(QStringLiteral("Copied: %1").arg(ShownText(text)));
}

void FindingsWindow::OpenDashboard() {
    if (actions_.dashboardReport.empty()) return;
    struct stat st {};
    // The path comes from the profile and the file appears only once a report has been written.
    // Looking first gives a message that says what to do, instead of a viewer opened on a missing
    // file.
    if (stat(actions_.dashboardReport.c_str(), &st) != 0) {
        lastStarted_ = -1;
        Say(QStringLiteral("The dashboard %1 is not written yet: search with its report definition")
                .arg(ShownText(actions_.dashboardReport)));
        return;
    }
    Started(StartProgram({actions_.browser, FileArgument(actions_.dashboardReport)}),
            actions_.browser);
}
