#pragma once
// The updater's window: a logo, the overall and the per-file progress bars and a status
// line. It starts the update run 100 ms after it is made, on a worker thread, and reports
// done() once the reader has been started again (after a failure, once its status line has
// been up for a moment).
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <thread>

#include "updater/updaterun.h"

namespace lumo::updater::ui {

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // The launcher defaults to real process starts.
    explicit TForm1(UpdateOptions options, std::unique_ptr<Launcher> launcher = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    static QString caption();

    const UpdateOutcome& outcome() const { return outcome_; }
    UpdateSettings& settings() { return settings_; }

    // How long a failed run's status line stays up before done().
    int failureLingerMs = 4000;

  signals:
    // The run has ended and the reader was started (or could not be): time to quit.
    void done();

  private slots:
    void Timer1Timer();
    void Image1Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // There is no cancel: closing the window waits for the run to end.
    void closeEvent(QCloseEvent* event) override;

  private:
    class Sink;
    void FormCreate();
    void getuplist();
    void finished(UpdateOutcome outcome);

    UpdateOptions options_;
    std::unique_ptr<Launcher> launcher_;
    UpdateSettings settings_;
    UpdateOutcome outcome_;
    std::unique_ptr<Sink> sink_;
    std::thread worker_;
    bool ended_ = false;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* RzProgressBar1 = nullptr;  // the current download
    QProgressBar* RzProgressBar2 = nullptr;  // the whole list
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusText = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace lumo::updater::ui
