// The main dialog "HTML Search": its controls, its initialisation from the profile, its
// commands and the status messages of the running search.
#pragma once

#include <sys/types.h>

#include <QDialog>
#include <memory>
#include <string>

#include "app/dialog/status_event.h"
#include "config/settings.h"
#include "job/search.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class FindingsWindow;

// What the main dialog is opened with.
struct MainFormInfo {
    std::string dataPath;   // data directory with its trailing "/"; empty: the default
    std::string startNote;  // a line for the status line, from the start (a failed first start)
};

class MainDialog : public QDialog {
    Q_OBJECT

  public:
    // Creates the dialog hidden, with every control, and initialises it from the profile in
    // info's data directory.
    MainDialog(QWidget* owner, const MainFormInfo& info);
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // A command, as a push button gives it: ID_SEARCH, ID_CANCEL, ID_BROWSE_REPORT, ID_ABOUT,
    // ID_EXIT, ID_SERVER_ROOT_CHOOSER, ID_DOCUMENT_ROOT_CHOOSER, ID_FINDINGS; other ids do
    // nothing.
    void Command(int id);
    // The sink the dialog's searches post their status messages to.
    StatusSink* Sink() { return &sink_; }
    // Whether a search of this dialog has started and not yet run its exit steps.
    bool SearchRunning() const { return search_job_ != nullptr && !search_job_->Ended(); }
    // The search started last (null before the first); it stays until the next one starts.
    SearchHandle* LastSearch() const { return search_job_.get(); }
    // The settings read from the profile when the dialog opened.
    const Settings& SettingsInUse() const { return settings_; }
    // Process id of the viewer the last Browse Report started, -1 when it did not start.
    pid_t LastViewer() const { return lastViewer_; }
    // Result of the last About dialog.
    int LastAboutResult() const { return lastAboutResult_; }
    // The data directory the dialog uses, with its trailing "/".
    const std::string& DataPath() const { return dataPath_; }
    // The findings window (hidden until a search has found something or Findings is pressed).
    FindingsWindow* Findings() const { return findings_; }
    // Whether the findings of the last search are in the findings window.
    bool FindingsShown() const { return findingsReady_; }

  protected:
    // Receives the status messages of the running search.
    bool event(QEvent* e) override;
    // Closing ends the event loop; the window stays until the program takes it down.
    void closeEvent(QCloseEvent* e) override;
    // Escape does nothing: the dialog has no cancel button of its own.
    void reject() override {}

  private:
    void CreateControls();
    void InitDialog(const MainFormInfo& info);
    void Search();
    void Cancel();
    void BrowseReport();
    void About();
    void ChooseFolder(QLineEdit* field, const QString& title);
    void ShowFindings(bool raise);
    void SearchEnded();
    void KeepFields(const SearchRequest& request);
    void Status(const StatusMessage& message);

    DialogStatusSink sink_;
    QLineEdit* serverRoot_ = nullptr;
    QLineEdit* serverURL_ = nullptr;
    QLineEdit* documentRoot_ = nullptr;
    QLineEdit* topHTML_ = nullptr;
    QPushButton* search_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QComboBox* report_ = nullptr;
    QListWidget* progress_ = nullptr;
    QListWidget* errors_ = nullptr;
    QCheckBox* checkHTTP_ = nullptr;
    QPushButton* findingsButton_ = nullptr;
    FindingsWindow* findings_ = nullptr;
    QTimer* endWatch_ = nullptr;  // after Finished: waits for the job's findings
    bool findingsReady_ = false;
    std::string dataPath_;
    std::string profile_;
    Settings settings_;
    std::unique_ptr<SearchHandle> search_job_;
    pid_t lastViewer_ = -1;
    int lastAboutResult_ = 0;
};

// Creates the main dialog for owner (its window, when owner is a control inside one) and shows
// it. Null when the dialog cannot be created.
MainDialog* OpenMain(QWidget* owner, const MainFormInfo& info);
