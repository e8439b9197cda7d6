/*
 * Builds the About dialog from its layout table and shows it as application modal. Okay and the
 * window frame both lead to closeEvent, where Dismiss sets the result and schedules the deletion.
 * The dialog thus destroys itself, and a caller must not delete it or use the pointer after that.
 */
#include "app/dialog/about_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <new>

#include "app/dialog/dialog_ids.h"
#include "app/dialog/dialog_layout.h"

AboutDialog::AboutDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(IdName(ID_ABOUT_DIALOG));
    setWindowTitle(QStringLiteral("About Vexlink"));
    const DialogUnits du(font(), kAboutDialogLayout.width, kAboutDialogLayout.height);
    setFixedSize(du.DialogSize());
    // The controls must exist before the findChild calls below, which look them up by object name.
    for (const ControlLayout& row : kAboutDialogLayout.controls) CreateControl(this, du, row);

    // Okay asks the dialog to close through the event queue, as the window frame does.
    auto* okay = findChild<QPushButton*>(IdName(ID_ABOUT_OKAY), Qt::FindDirectChildrenOnly);
    connect(okay, &QPushButton::clicked, this, &QWidget::close, Qt::QueuedConnection);

    PlaceAndDecorate(this);
    auto* icon = findChild<QLabel*>(IdName(ID_ABOUT_ICON), Qt::FindDirectChildrenOnly);
    icon->setPixmap(ProgramIcon().pixmap(kIconPixels, kIconPixels));
}

void AboutDialog::closeEvent(QCloseEvent* e) {
    Dismiss();
    e->accept();
}

void AboutDialog::Dismiss() {
    // Result 2 differs from both QDialog::Accepted (1) and QDialog::Rejected (0).
    done(2);
    deleteLater();
}

AboutDialog* OpenAbout(QWidget* owner) {
    QWidget* frame = owner != nullptr ? owner->window() : nullptr;
    AboutDialog* dialog = nullptr;
    try {
        dialog = new AboutDialog(frame);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}
