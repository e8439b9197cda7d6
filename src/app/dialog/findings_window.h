// The findings window: what the last search found (broken links, failing URLs, redirects,
// missing anchors, unmatched files) in a table that sorts and filters, and what can be done
// with one finding: open its document, open it at its line in the editor, copy its link, open
// the dashboard report.
#pragma once

#include <sys/types.h>

#include <QDialog>
#include <string>

#include "app/dialog/findings_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// What the actions need from the profile.
struct FindingsActions {
    std::string browser;          // the Browser key: opens a document or a report
    std::string dashboardReport;  // report file of the dashboard's definition; empty: none
};

class FindingsWindow : public QDialog {
    Q_OBJECT

  public:
    explicit FindingsWindow(QWidget* owner);

    // Shows these findings (the filters stay as they are) and what the actions use.
    void SetFindings(const SearchFindings& findings, const FindingsActions& actions);
    // Empties the table, while a new search runs.
    void Clear();

    FindingsModel* Model() { return &model_; }
    FindingsFilter* Filter() { return &filter_; }
    QTableView* Table() { return table_; }
    // The finding of the current row, or null.
    const FindingRow* Current() const;
    // The line under the table: how many rows are shown, or what an action could not do.
    QString StatusText() const;
    // Process id of the program the last action started, -1 when it did not start.
    pid_t LastStarted() const { return lastStarted_; }

    void OpenDocument();
    void OpenInEditor();
    void CopyLink();
    void OpenDashboard();

  private:
    void FillKindFilter();
    void UpdateButtons();
    void Refiltered();
    void ShowCount();
    void Say(const QString& text);
    void Started(pid_t pid, const std::string& program);

    FindingsModel model_;
    FindingsFilter filter_;
    FindingsActions actions_;
    QComboBox* kind_ = nullptr;
    QLineEdit* text_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* openDocument_ = nullptr;
    QPushButton* openInEditor_ = nullptr;
    QPushButton* copyLink_ = nullptr;
    QPushButton* openDashboard_ = nullptr;
    pid_t lastStarted_ = -1;
};
