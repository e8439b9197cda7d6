/*
 * Turns the result of a search into table rows and serves them to a view through a sorting and
 * filtering proxy. SetFindings makes the shown texts once per row, next to the raw ones, so that
 * painting, filtering and sorting read stored rows instead of converting text again. The model
 * answers for its full list; the proxy keeps a kind and a text, and remakes its mapping when
 * either changes. The proxy reads its source's rows directly, so it needs a FindingsModel as its
 * source before it has rows to judge.
 */
#include "app/dialog/findings_model.h"

#include "base/status.h"

// The escaping comes first, on the raw bytes, so control characters are already replaced when the
// text is decoded. The size is passed along, so decoding does not depend on a terminating NUL.
QString ShownText(const std::string& text) {
    const std::string shown = EscapeControls(text);
    return QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()));
}

FindingsModel::FindingsModel(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces the whole content between the two reset calls, so attached views and the proxy drop
// their old indexes. Link rows come first, then the unmatched files, each group in the order
// received.
void FindingsModel::SetFindings(const SearchFindings& findings) {
    beginResetModel();
    rows_.clear();
    // The counts are added up below, so without this a second search would add to the first one's
    // numbers.
    for (int& count : counts_) count = 0;
    rows_.reserve(findings.links.size() + findings.unmatched.size());
    for (const LinkFinding& link : findings.links) {
        // A link without a kind gets no row, so the reserved size is an upper bound.
        std::optional<FindingKind> kind = KindOf(link);
        if (!kind) continue;
        FindingRow row;
        row.kind = *kind;
        row.document = link.document;
        row.line = link.line;
        row.link = link.link;
        row.shownDocument = ShownText(link.document);
        row.shownLink = ShownText(link.link);
        row.shownReason = ShownText(ReasonFor(link, *kind));
        rows_.push_back(std::move(row));
    }
    for (const FileFinding& file : findings.unmatched) {
        FindingRow row;
        row.kind = FindingKind::kUnmatchedFile;
        row.document = file.path;
        // The line stays 0 and the link empty: such a row stands for a file, not for a place in
        // one.
        row.shownDocument = ShownText(file.path);
        row.shownReason = QString::fromLatin1(kUnmatchedReason);
        rows_.push_back(std::move(row));
    }
    // Counting the stored rows leaves out the skipped links, so the counts add up to rowCount().
    for (const FindingRow& row : rows_) ++counts_[static_cast<int>(row.kind)];
    endResetModel();
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FindingRow& row = Row(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == kLineColumn) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case kKindColumn:
            return QString::fromLatin1(FindingKindName(row.kind));
        case kDocumentColumn:
            return row.shownDocument;
        case kLineColumn:
            return row.line > 0 ? QVariant(static_cast<qulonglong>(row.line)) : QVariant();
        case kLinkColumn:
            return row.shownLink;
        case kReasonColumn:
            return row.shownReason;
        default:
            return {};
    }
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kNames[kColumns] = {"Kind", "Document", "Line", "Link", "Reason"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(kNames[section]) : QVariant();
}

FindingsFilter::FindingsFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

const FindingsModel* FindingsFilter::Findings() const {
    return static_cast<const FindingsModel*>(sourceModel());
}

// An unchanged value returns early, since remaking the mapping goes through all rows again.
void FindingsFilter::SetKind(std::optional<FindingKind> kind) {
    if (kind == kind_) return;
    kind_ = kind;
    Refilter();
}

void FindingsFilter::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Refilter();
}

void FindingsFilter::Refilter() {
    // The mapping is made anew and sorted once: removing and inserting the changed rows one
    // range at a time, as invalidateFilter does, grows with the square of the rows shown.
    invalidate();
}

int FindingsFilter::SourceRow(int row) const { return mapToSource(index(row, 0)).row(); }

bool FindingsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const FindingRow& row = Findings()->Row(sourceRow);
    // Both conditions must hold: the kind first, as the cheaper test, then the text in at least
    // one of the texts below. The line number is not searched.
    if (kind_ && row.kind != *kind_) return false;
    if (text_.isEmpty()) return true;
    return row.shownDocument.contains(text_, Qt::CaseInsensitive) ||
           row.shownLink.contains(text_, Qt::CaseInsensitive) ||
           row.shownReason.contains(text_, Qt::CaseInsensitive) ||
           QLatin1String(FindingKindName(row.kind)).contains(text_, Qt::CaseInsensitive);
}

bool FindingsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Straight from the rows: no text is made for a comparison.
    const FindingRow& a = Findings()->Row(left.row());
    const FindingRow& b = Findings()->Row(right.row());
    switch (left.column()) {
        case FindingsModel::kKindColumn:
            // Kinds sort by their enum order, not by their names.
            return a.kind < b.kind;
        case FindingsModel::kDocumentColumn:
            return a.document < b.document || (a.document == b.document && a.line < b.line);
        case FindingsModel::kLineColumn:
            return a.line < b.line;
        case FindingsModel::kLinkColumn:
            return a.link < b.link;
        case FindingsModel::kReasonColumn:
            // The reason is kept only as shown text, so that is what gets compared.
            return a.shownReason < b.shownReason;
        default:
            return false;
    }
}
