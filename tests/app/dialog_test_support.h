// Helpers of the dialog tests: finding controls by id and reading the lists.
#pragma once

#include <QListWidget>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <ostream>

#include "app/dialog/dialog_ids.h"
#include "app/dialog/main_dialog.h"
#include "config/settings.h"

// Lets GoogleTest print Qt strings readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& lines, std::ostream* out) {
    *out << lines.join(QLatin1Char('\n')).toStdString();
}

template <class W>
W* Control(QWidget* dialog, int id) {
    return dialog->findChild<W*>(IdName(id));
}

inline QStringList Lines(QWidget* dialog, int id) {
    QStringList lines;
    auto* list = Control<QListWidget>(dialog, id);
    if (list == nullptr) return lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Runs the event loop until the predicate holds or the time is up; true when it holds.
template <class Predicate>
bool WaitFor(Predicate predicate, int milliseconds = 30000) {
    return QTest::qWaitFor(predicate, milliseconds);
}

// A MainFormInfo for OpenMain whose data directory is dir.
inline MainFormInfo InfoFor(const std::string& dir) {
    MainFormInfo info;
    info.dataPath = ResolveDataPath(dir);
    return info;
}
