// The About dialog "About Vexlink": the program's name, its icon and an Okay button.
#pragma once

#include <QDialog>

#include "app/dialog/dialog_layout.h"

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    // Creates the dialog hidden and initialises it. Takes over info (may be null).
    AboutDialog(QWidget* owner, PMAINFORMINFO info);
    ~AboutDialog() override;
    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

  protected:
    bool event(QEvent* e) override;
    // Escape does nothing; the dialog is closed by Okay or by its window frame.
    void reject() override {}

  private:
    bool ABOUTDlgProc(QEvent* e);
};

// Creates the About dialog, modal, for owner's window and shows it; closing it ends a modal
// loop (exec) with result 2 and destroys the dialog. Null when it cannot be created.
AboutDialog* OpenABOUT(QWidget* owner, PMAINFORMINFO info);
