// The findings of a search as a table for the findings window: a model that holds every row
// (kind, document, line, link, reason) and a proxy that sorts it and filters it by kind and by
// text. Only the rows in view are ever drawn, so 100,000 findings stay quick to scroll.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "job/findings.h"

// One finding as the table shows it: the raw texts for the actions, the shown ones (control
// characters escaped as in the status lines) for the eye.
struct FindingRow {
    FindingKind kind = FindingKind::kBrokenLink;
    std::string document;  // the document, or the unmatched file
    unsigned long line = 0;
    std::string link;  // as written; empty for an unmatched file
    QString shownDocument;
    QString shownLink;
    QString shownReason;
};

class FindingsModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kKindColumn, kDocumentColumn, kLineColumn, kLinkColumn, kReasonColumn };
    static constexpr int kColumns = 5;

    explicit FindingsModel(QObject* parent = nullptr);

    // Takes the findings of a search: its broken, failed and redirected links and its
    // unmatched files, in the order of the tree.
    void SetFindings(const SearchFindings& findings);
    const FindingRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // Findings of each kind.
    int Count(FindingKind kind) const { return counts_[static_cast<int>(kind)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    std::vector<FindingRow> rows_;
    int counts_[kFindingKinds] = {};
};

// Sorts the rows by any column (the line as a number) and keeps those of one kind (or all)
// whose texts hold the filter text (letter case ignored).
class FindingsFilter : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit FindingsFilter(QObject* parent = nullptr);
    void SetKind(std::optional<FindingKind> kind);
    void SetText(const QString& text);
    // The source row of a row in view.
    int SourceRow(int row) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    const FindingsModel* Findings() const;
    void Refilter();
    std::optional<FindingKind> kind_;
    QString text_;
};

// A text as the table shows it: control characters escaped, then read as the system's
// encoding.
QString ShownText(const std::string& text);
