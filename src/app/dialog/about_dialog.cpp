#include "app/dialog/about_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <new>

#include "app/dialog/dialog_ids.h"

namespace {

constexpr int kDialogWidth = 226;  // dialog units
constexpr int kDialogHeight = 122;
constexpr int kIconPixels = 32;

}  // namespace

AboutDialog::AboutDialog(QWidget* owner, PMAINFORMINFO info)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(IdName(ID_ABOUT_DIALOG));
    setWindowTitle(QStringLiteral("About Vexlink"));
    const DialogUnits du(font(), kDialogWidth, kDialogHeight);
    setFixedSize(du.DialogSize());

    auto* okay = new QPushButton(QStringLiteral("Okay"), this);
    okay->setObjectName(IdName(ID_ABOUT_OKAY));
    okay->setGeometry(du.Rect(180, 5, 40, 14));
    auto* title = new QLabel(QStringLiteral("Vexlink"), this);
    title->setObjectName(IdName(ID_ABOUT_TITLE));
    title->setGeometry(du.Rect(5, 104, 210, 16));
    title->setFont(HelvFont(14));
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    title->setPalette(palette);
    auto* icon = new QLabel(this);
    icon->setObjectName(IdName(ID_ABOUT_ICON));
    // An icon control takes at least the icon's size, growing up and to the right from its
    // lower left corner.
    QRect iconPlace = du.Rect(10, 5, 20, 16);
    QSize iconSize = iconPlace.size().expandedTo(QSize(kIconPixels, kIconPixels));
    iconPlace.setTop(iconPlace.bottom() + 1 - iconSize.height());
    iconPlace.setWidth(iconSize.width());
    icon->setGeometry(iconPlace);
    icon->setAlignment(Qt::AlignCenter);

    // Okay asks the dialog to close, through the event queue.
    connect(okay, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });

    // Initialisation: placement and window icon, then the picture in the icon control.
    HandleMessage(this, this, DlgMsg::InitDlg, info);
    icon->setPixmap(LoadPointer(ID_ABOUT_PICTURE).pixmap(kIconPixels, kIconPixels));
    icon->update();
}

AboutDialog::~AboutDialog() { HandleMessage(this, this, DlgMsg::Destroy, nullptr); }

bool AboutDialog::event(QEvent* e) { return ABOUTDlgProc(e); }

bool AboutDialog::ABOUTDlgProc(QEvent* e) {
    if (e->type() == QEvent::Close) {
        HandleMessage(this, this, DlgMsg::Close, nullptr);
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

AboutDialog* OpenABOUT(QWidget* owner, PMAINFORMINFO info) {
    QWidget* frame = owner != nullptr ? owner->window() : nullptr;
    AboutDialog* dialog = nullptr;
    try {
        dialog = new AboutDialog(frame, info);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}
