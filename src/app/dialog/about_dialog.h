// The About dialog "About Vexlink": the program's name, its icon and an Okay button.
#pragma once

#include <QDialog>

class QCloseEvent;

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    // Creates the dialog hidden, placed and with its icon.
    explicit AboutDialog(QWidget* owner);
    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

  protected:
    // Okay and the window frame both close the dialog this way: it ends with result 2.
    void closeEvent(QCloseEvent* e) override;
    // Escape does nothing; the dialog is closed by Okay or by its window frame.
    void reject() override {}

  private slots:
    // Ends a modal loop (exec) with result 2 and destroys the dialog once control returns to
    // the event loop.
    void Dismiss();
};

// Creates the About dialog, modal, for owner's window and shows it; closing it ends a modal
// loop (exec) with result 2 and destroys the dialog. Null when it cannot be created.
AboutDialog* OpenAbout(QWidget* owner);
