/*
 * Runs the frameless modal dialog that manages skins through two web pages: the list page shows
 * skin.html with the local skin list written into its body, and the other page shows the service's
 * skin page. Each page sends commands as addresses whose act parameter picks the action. On the
 * list page, uskin applies a skin and sskin removes one from the list; on the service page, dskin
 * starts a download and cantdo shows the page's error. A download runs in a SkinDownload whose
 * reports are posted back to this window; on success the file is written to the skins folder,
 * listed and applied. Applying stores defaultskin, calls useskin, then writes the setting.
 */
#include "appearance/ui/tskinform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include "appearance/skindownload.h"
#include "appearance/skinlist.h"
#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "reading/ui/embeddedwb.h"
#include "service/portal.h"
#include "service/serviceframe.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {
namespace {

// The skin list and the page commands are handled as GBK bytes; these convert through UTF-8 to and
// from QString.
QString fromGbk(const std::string& s) { return QString::fromStdString(gbkToUtf8(s)); }
std::string toGbk(const QString& s) { return utf8ToGbk(s.toUtf8().toStdString()); }

const char* const kDownloadFailed = "下载失败!";

}  // namespace

// An empty service address falls back to the built-in one.
Tskinform::Tskinform(Settings& settings, std::string serviceUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      settings_(settings),
      serviceUrl_(serviceUrl.empty() ? service::builtServiceUrl() : std::move(serviceUrl)) {
    setObjectName(QStringLiteral("Tskinform"));
    setWindowTitle(QStringLiteral("皮肤管理"));
    setModal(true);
    resize(640, 470);
    setStyleSheet(QStringLiteral(
        "#Tskinform { background: #f4f7fb; border: 1px solid #6d8fba; }"
        "#skintitle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff,"
        " stop:1 #dfe9f5); border-bottom: 1px solid #b9cbe2; }"
        "#skincaption { color: #1d3b5c; font-weight: bold; }"));

    auto* outer = new QVBoxLayout(this);
    // The one-pixel margin leaves the style sheet's border visible around the pages.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("skintitle"));
    titleBar_->setAttribute(Qt::WA_StyledBackground);
    titleBar_->setFixedHeight(30);
    // The title strip is filtered so that a left press can move the frameless dialog.
    titleBar_->installEventFilter(this);
    auto* th = new QHBoxLayout(titleBar_);
    th->setContentsMargins(10, 0, 6, 0);
    auto* caption = new QLabel(QStringLiteral("皮肤管理"), titleBar_);
    caption->setObjectName(QStringLiteral("skincaption"));
    th->addWidget(caption);
    th->addStretch(1);
    auto* close = new QLabel(titleBar_);
    close->setObjectName(QStringLiteral("Image2"));
    close->setPixmap(style()->standardIcon(QStyle::SP_TitleBarCloseButton).pixmap(16, 16));
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("关闭"));
    // The close label is filtered too; eventFilter closes the dialog on a mouse release over it.
    close->installEventFilter(this);
    th->addWidget(close);
    outer->addWidget(titleBar_);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("RzPageControl1"));
    pages_->setDocumentMode(true);
    auto makeView = [](QWidget* page) {
        auto* view = new QWebEngineView(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        return view;
    };

    auto* mine = new QWidget(pages_);
    mine->setObjectName(QStringLiteral("TabSheet1"));
    auto* mv = new QVBoxLayout(mine);
    mv->setContentsMargins(0, 0, 0, 0);
    QWebEngineView* view1 = makeView(mine);
    view1->setObjectName(QStringLiteral("EmbeddedWB1"));
    mv->addWidget(view1);
    EmbeddedWB::Options local;
    // Only the list page is given the local skins folder.
    local.localFolder = QString::fromStdString(programPath("skins"));
    wb1_ = new EmbeddedWB(view1, local);
    // The entries' previews are the service's pictures; the page itself runs no script.
    wb1_->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                                           true);
    pages_->addTab(mine, QStringLiteral("我的皮肤"));

    auto* more = new QWidget(pages_);
    more->setObjectName(QStringLiteral("TabSheet2"));
    auto* ov = new QVBoxLayout(more);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(0);
    QWebEngineView* view2 = makeView(more);
    view2->setObjectName(QStringLiteral("EmbeddedWB2"));
    ov->addWidget(view2, 1);
    wb2_ = new EmbeddedWB(view2, EmbeddedWB::Options{});
    progressPanel_ = new QWidget(more);
    progressPanel_->setObjectName(QStringLiteral("RzPanel1"));
    auto* ph = new QHBoxLayout(progressPanel_);
    ph->setContentsMargins(8, 4, 8, 4);
    auto* downloading = new QLabel(QStringLiteral("正在下载皮肤"), progressPanel_);
    ph->addWidget(downloading);
    progress_ = new QProgressBar(progressPanel_);
    progress_->setObjectName(QStringLiteral("RzProgressBar1"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);
    ph->addWidget(progress_, 1);
    // The panel stays hidden until dskin starts a transfer, and downloadDone hides it again.
    progressPanel_->hide();
    ov->addWidget(progressPanel_);
    pages_->addTab(more, QStringLiteral("更多皮肤"));
    outer->addWidget(pages_, 1);

    // Only the list page's load completion fills its body; commands from the two pages go to
    // separate handlers.
    connect(wb1_, &EmbeddedWB::documentComplete, this, [this] { EmbeddedWB1DocumentComplete(); });
    connect(wb1_, &EmbeddedWB::commandRequested, this, &Tskinform::urlactdo1);
    connect(wb2_, &EmbeddedWB::commandRequested, this, &Tskinform::urlactdo);
}

Tskinform::~Tskinform() {
    // Stops the transfer and waits for its thread; its last report to this window is dropped.
    download_.reset();
}

void Tskinform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tskinform::FormShow() {
    // The dialog is centred on the owner's window only while that owner is visible; otherwise it
    // keeps its position.
    if (QWidget* owner = parentWidget(); owner && owner->isVisible()) {
        const QRect g = owner->window()->geometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    // Both pages are reloaded on every show, so the list reflects changes made while the dialog
    // was hidden.
    reloadList();
    const std::string url =
        service::ServiceFrame(serviceUrl_).skinUrl(settings_.get(set::versionid));
    wb2_->Navigate(QUrl(QString::fromStdString(url)));
}

void Tskinform::reloadList() {
    // Each load ends in documentComplete, which writes the list into the page.
    wb1_->Navigate(QString::fromStdString(skin::skinPath("skin.html")));
}

void Tskinform::EmbeddedWB1DocumentComplete() {
    // A list that cannot be read shows as an empty body.
    const std::string list = skin::readSkinList().value_or(std::string());
    // The browser answers pending writes even while this window goes away: they then report
    // failure, and nothing more is done.
    QPointer<Tskinform> self(this);
    // The body is cleared first, and the list is written only after that succeeds; listShown
    // follows only a successful second write.
    wb1_->writeBody(QString(), [self, list](bool ok) {
        if (!ok || !self) return;
        self->wb1_->writeBody(fromGbk(list), [self](bool written) {
            if (written && self) emit self->listShown();
        });
    });
}

void Tskinform::urlactdo(const QString& address) {
    const std::string a = toGbk(address);
    // Addresses longer than the limit in GBK bytes are ignored; acts that are not recognised are
    // ignored as well.
    if (a.size() > service::kMaxCommandAddress) return;
    const std::string act = service::geturlcansx(a, "act");
    if (act == "dskin") {
        dskin(service::geturlcansx(a, "skinname"), service::geturlcansx(a, "downname"),
              service::geturlcansx(a, "skinpic"), service::geturlcansx(a, "skinurl"));
    } else if (act == "cantdo") {
        tsxx(fromGbk(service::geturlcansx(a, "err")), this);
    }
}

void Tskinform::urlactdo1(const QString& address) {
    const std::string a = toGbk(address);
    if (a.size() > service::kMaxCommandAddress) return;
    const std::string act = service::geturlcansx(a, "act");
    if (act == "uskin")
        cskin(service::geturlcansx(a, "skinname"));
    else if (act == "sskin")
        sskin(service::geturlcansx(a, "skinname"));
}

void Tskinform::dskin(const std::string& name, const std::string& file, const std::string& pic,
                      const std::string& address) {
    // One download at a time; the page's other links wait for it.
    if (download_) return;
    // A file name that is not a plain skin name is reported as a failure before any transfer
    // starts.
    if (!skin::isPlainSkinName(file)) {
        tsxx(QString::fromUtf8(kDownloadFailed), this);
        emit downloadFinished(false);
        return;
    }
    // A range of 0..0 shows a busy bar until the first report with a known total.
    progress_->setRange(0, 0);
    progress_->setValue(0);
    progressPanel_->show();
    skin::SkinDownload::Sink sink;
    // The reports may arrive on the download's thread; queued invocation runs them on this
    // window's thread instead.
    sink.progress = [this](long long received, long long total) {
        QMetaObject::invokeMethod(
            this, [this, received, total] { downloadProgress(received, total); },
            Qt::QueuedConnection);
    };
    // The name, file and picture are captured by value because they are needed after this call
    // returns.
    sink.done = [this, name, file, pic](bool ok, std::string bytes) {
        QMetaObject::invokeMethod(
            this,
            [this, ok, bytes = std::move(bytes), name, file, pic] {
                downloadDone(ok, bytes, name, file, pic);
            },
            Qt::QueuedConnection);
    };
    // download_ being set is what marks a transfer as running for dskin and downloadProgress.
    download_ = std::make_unique<skin::SkinDownload>(address, std::move(sink));
}

void Tskinform::downloadProgress(long long received, long long total) {
    // A report that arrives after the download was reset is dropped.
    if (!download_) return;
    // The bar counts in kilobytes so a large total still fits its range.
    if (total > 0) progress_->setRange(0, static_cast<int>(total / 1024 + 1));
    progress_->setValue(static_cast<int>(std::min(received, total > 0 ? total : received) / 1024));
}

void Tskinform::downloadDone(bool ok, const std::string& bytes, const std::string& name,
                             const std::string& file, const std::string& pic) {
    // Reset first, so a new download may start and any late progress report is ignored.
    download_.reset();
    progressPanel_->hide();
    // The file is written only if the transfer succeeded and the folder exists or could be made.
    if (!ok || !makeDirs(programPath("skins")) || !writeFileAtomic(skin::skinPath(file), bytes)) {
        tsxx(QString::fromUtf8(kDownloadFailed), this);
        emit downloadFinished(false);
        return;
    }
    nskin(name, file, pic);
    emit downloadFinished(true);
}

void Tskinform::nskin(const std::string& name, const std::string& file, const std::string& pic) {
    // A list that cannot be read stays as it is; the skin is still used.
    if (auto list = skin::readSkinList())
        skin::writeSkinList(skin::withSkinInstalled(*list, file, name, pic));
    reloadList();
    // The new skin is applied after the list page has been reloaded to include it.
    cskin(file);
}

void Tskinform::cskin(const std::string& file) {
    // Names that are not plain skin names are ignored, so nothing is stored.
    if (!skin::isPlainSkinName(file)) return;
    settings_.put(set::defaultskin, file);
    if (useskin) useskin();
    // The setting is written only after the skin has been applied; useskin may be unset, in which
    // case only the setting changes.
    settings_.writesetx(set::defaultskin);
}

void Tskinform::sskin(const std::string& file) {
    // The skin in use cannot be removed; the user is told and nothing changes.
    if (file == settings_.get(set::defaultskin)) {
        tsxx(QStringLiteral("正在使用中的皮肤不可以删除!"), this);
        return;
    }
    if (!qrxx(QStringLiteral("确实删除该皮肤？"), this)) return;
    // Only the list is rewritten here, and only when it could be read.
    if (auto list = skin::readSkinList()) skin::writeSkinList(skin::withSkinRemoved(*list, file));
    reloadList();
}

bool Tskinform::eventFilter(QObject* watched, QEvent* event) {
    // The close label is recognised by its object name, and acts on release rather than press.
    if (watched->objectName() == QLatin1String("Image2") &&
        event->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    if (watched == titleBar_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A borderless window moves by its title strip.
        if (QWindow* w = windowHandle()) w->startSystemMove();
        // The press is consumed even when there is no window handle to move.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace lumo::ui
