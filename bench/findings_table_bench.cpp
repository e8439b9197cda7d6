// The findings window with many findings: how long filling the table, showing it, sorting it
// by each column and filtering it take, in milliseconds, on the offscreen platform.
//   build/bench/findings_table_bench [ROWS ...]      (default: 100000 1000000)
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialog/findings_window.h"

namespace {

// head, n and tail appended piece by piece: "text" + std::to_string(n) makes GCC 12's -O3 warn
// (-Wrestrict) about the copy inside the library.
std::string Numbered(const char* head, int n, const char* tail) {
    std::string text(head);
    text += std::to_string(n);
    text += tail;
    return text;
}

// rows findings: broken links spread over 1,000 documents, every tenth an unmatched file.
SearchFindings Findings(int rows) {
    SearchFindings s;
    s.filled = s.orphansChecked = true;
    for (int i = 0; i < rows; ++i) {
        if (i % 10 == 9) {
            s.unmatched.push_back(
                FileFinding{Numbered("/srv/www/site/files/f", i, ".gif"), 10, false});
            continue;
        }
        LinkFinding f;
        f.document = Numbered("/srv/www/site/docs/d", i % 1000, ".html");
        f.line = static_cast<unsigned long>(rows - i);
        f.tag.push_back('A');  // not = "A": GCC 12 at -O3 warns (-Wrestrict) about that copy
        f.link = Numbered("gone", i, ".html");
        f.local = true;
        f.path = "/srv/www/site/docs/" + f.link;
        s.links.push_back(std::move(f));
    }
    return s;
}

double Millis(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

template <class Step>
void Time(const char* what, int rows, Step step) {
    auto start = std::chrono::steady_clock::now();
    step();
    QApplication::processEvents();  // the view's own work on the change, painting included
    std::printf("%9d  %-28s %9.1f ms\n", rows, what, Millis(start));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    std::printf("%9s  %-28s %12s\n", "rows", "step", "time");
    for (int rows : sizes) {
        const SearchFindings findings = Findings(rows);
        FindingsWindow window(nullptr);
        window.show();
        QApplication::processEvents();
        Time("fill the table", rows, [&] { window.SetFindings(findings, FindingsActions{}); });
        QTableView* table = window.Table();
        const char* const names[] = {"sort by kind", "sort by document", "sort by line",
                                     "sort by link", "sort by reason"};
        for (int column = 0; column < FindingsModel::kColumns; ++column) {
            Time(names[column], rows, [&] { table->sortByColumn(column, Qt::AscendingOrder); });
        }
        auto* text = window.findChild<QLineEdit*>("textFilter");
        Time("filter by text (1 char)", rows, [&] { text->setText("9"); });
        Time("filter by text (2 chars)", rows, [&] { text->setText("99"); });
        Time("clear the text filter", rows, [&] { text->clear(); });
        auto* kind = window.findChild<QComboBox*>("kindFilter");
        Time("filter by kind", rows,
             [&] { kind->setCurrentIndex(1 + static_cast<int>(FindingKind::kUnmatchedFile)); });
        Time("scroll to the end", rows, [&] { table->scrollToBottom(); });
    }
    return 0;
}
