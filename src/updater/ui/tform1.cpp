/*
 * Builds the updater window and runs the update off the window's thread. FormCreate reads the
 * settings and starts a timer that fires once. The timer begins runUpdate on a worker thread. The
 * Sink gets progress reports on that worker and queues them to the window's thread. Once the run
 * ends, finished joins the worker, keeps the outcome and emits done; after a failure, done is
 * delayed.
 */
#include "updater/ui/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "updater/ui/logo.h"

namespace lumo::updater::ui {
namespace {

// QProgressBar takes int, so progress numbers are held to 0..INT_MAX. A negative value becomes 0,
// and 3221225472 becomes 2147483647.
int clampInt(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX)); }

}  // namespace

// Hands the run's reports to the window's thread.
class TForm1::Sink : public UpdateSink {
  public:
    explicit Sink(TForm1* form) : form_(form) {}

    void status(const std::string& textUtf8) override {
        QString text = QString::fromStdString(textUtf8);
        post([this, text] { form_->statusText->setText(text); });
    }
    void overall(size_t position, size_t total) override {
        post([this, position, total] {
            // max(1, …) keeps the range at least 0..1, because a QProgressBar whose minimum and
            // maximum are both 0 shows a busy indicator instead.
            form_->RzProgressBar2->setMaximum(std::max(1, clampInt(static_cast<long long>(total))));
            form_->RzProgressBar2->setValue(clampInt(static_cast<long long>(position)));
        });
    }
    void transfer(long long received, long long total) override {
        // curl reports far more often than anything changes.
        if (received == lastReceived_ && total == lastTotal_) return;
        lastReceived_ = received;
        lastTotal_ = total;
        post([this, received, total] {
            form_->RzProgressBar1->setMaximum(std::max(1, clampInt(total)));
            // The value is capped at the maximum: with the total still unknown (0), 500 bytes
            // received gives range 0..1, value 1, a full bar.
            form_->RzProgressBar1->setValue(
                std::min(clampInt(received), std::max(1, clampInt(total))));
        });
    }
    void fileStarting(size_t, const UpFile&) override {
        // Resetting lets the next file's first report through even when it repeats the last file's
        // numbers.
        lastReceived_ = lastTotal_ = -1;
        post([this] { form_->RzProgressBar1->setValue(0); });
    }

  private:
    template <class F>
    void post(F f) {
        // The lambda is queued on form_, so it runs later on the window's thread, which alone
        // touches the widgets. The report returns at once.
        QMetaObject::invokeMethod(form_, std::move(f), Qt::QueuedConnection);
    }

    TForm1* form_;
    // -1 matches no report, so the first one is always posted.
    long long lastReceived_ = -1, lastTotal_ = -1;
};

// settings_ is built from options_.folder, which works because options_ is declared, and so built,
// before it.
TForm1::TForm1(UpdateOptions options, std::unique_ptr<Launcher> launcher, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      options_(std::move(options)),
      launcher_(launcher ? std::move(launcher) : std::make_unique<Launcher>()),
      settings_(options_.folder + "config/set.ini"),
      sink_(std::make_unique<Sink>(this)) {
    setObjectName("TForm1");
    setWindowTitle(caption());

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(logoPixmap(72));
    Image1->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so the event filter turns a left-button release on it into
    // Image1Click.
    Image1->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("更新进度："), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(QStringLiteral("更新文件："), this);
    Label2->setObjectName("Label2");
    RzProgressBar2 = new QProgressBar(this);
    RzProgressBar2->setObjectName("RzProgressBar2");
    RzProgressBar1 = new QProgressBar(this);
    RzProgressBar1->setObjectName("RzProgressBar1");
    for (QProgressBar* bar : {RzProgressBar1, RzProgressBar2}) {
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setMinimumWidth(260);
    }

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    statusText = new QLabel(StatusBar1);
    statusText->setTextFormat(Qt::PlainText);
    statusText->setIndent(8);
    StatusBar1->addWidget(statusText, 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignCenter);
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(RzProgressBar2, 0, 2);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(RzProgressBar1, 1, 2);
    grid->setContentsMargins(14, 14, 14, 10);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(grid);
    outer->addWidget(StatusBar1);
    setFixedSize(sizeHint());
    // Centred on the desktop; a window manager would otherwise place it where it likes.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    FormCreate();
}

TForm1::~TForm1() {
    // The worker uses this and its members, so it has to end before they are destroyed. This waits
    // for a run still going.
    if (worker_.joinable()) worker_.join();
}

QString TForm1::caption() { return QStringLiteral("墨页灯检测更新"); }

void TForm1::FormCreate() {
    QGuiApplication::setApplicationDisplayName(caption());
    settings_.newset();
    settings_.getset();
    // The timer only fires once the event loop runs. Timer1Timer stops it first, so the run starts
    // just once.
    Timer1->start();
}

void TForm1::Timer1Timer() {
    Timer1->stop();
    getuplist();
}

void TForm1::getuplist() {
    // While worker_ is joinable, a second call does nothing.
    if (worker_.joinable()) return;
    worker_ = std::thread([this] {
        UpdateOutcome outcome = runUpdate(settings_, options_, *launcher_, *sink_);
        // The outcome is copied into the queued lambda, so finished gets its own copy on the
        // window's thread.
        QMetaObject::invokeMethod(
            this, [this, outcome] { finished(outcome); }, Qt::QueuedConnection);
    });
}

void TForm1::finished(UpdateOutcome outcome) {
    // Posting this call is the worker's last step, so the join waits only for that thread to exit.
    if (worker_.joinable()) worker_.join();
    outcome_ = std::move(outcome);
    // ended_ is set before done, so closeEvent accepts from now on.
    ended_ = true;
    if (outcome_.failure == Failure::None)
        emit done();
    else
        QTimer::singleShot(failureLingerMs, this, &TForm1::done);
}

void TForm1::Image1Click() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(options_.serviceUrl)));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Image1Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (ended_)
        event->accept();
    else
        event->ignore();
}

}  // namespace lumo::updater::ui
