#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTreeWidget>
#include <utility>

#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "library/ui/chapterlist.h"
#include "library/ui/chapterrows.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {

// Hands a site job's end to the GUI thread. The job calls it on its own thread; the list stops
// its job before it goes, and a stopped job reports nothing, so the pointer stays good for the
// call. A call still queued when the list goes is discarded by Qt.
class ChapterList::SiteSink : public SiteJobSink {
  public:
    SiteSink(ChapterList* list, std::uint64_t id) : list_(list), id_(id) {}
    void finished(std::optional<ChapterEntry> entry) override {
        ChapterList* l = list_;
        const std::uint64_t id = id_;
        QMetaObject::invokeMethod(
            l, [l, id, entry = std::move(entry)] { l->siteJobFinished(id, entry); },
            Qt::QueuedConnection);
    }

  private:
    ChapterList* list_;
    std::uint64_t id_;
};

// ---------------------------------------------------------------------------------------------
// Import

void ChapterList::filetozj(const QString& path) {
    if (!bookid_ || !mululv_ || path.isEmpty()) return;
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0) name = name.left(dot);
    const ChapterImport imported =
        importTextChapter(library_, bookid_, QFile::encodeName(path).toStdString(), toGbk(name));
    if (imported.fileFailed) tsxx(QStringLiteral("操作失败!"), root_);
    if (imported.row) mululv_->addTopLevelItem(makeRow(*imported.row));
}

void ChapterList::N80Click() {
    if (!bookid_) return;
    const QString path = ModalSeam::openFile(root_, QStringLiteral("TXT文件(*.txt)"));
    if (!path.isEmpty()) filetozj(path);
}

// ---------------------------------------------------------------------------------------------
// Site commands

std::string ChapterList::novelUrl(int bookid) {
    const auto types = library_.typesForShelf();
    if (!types) return {};
    for (const TypeRow& t : *types) {
        const auto novels = library_.novelsOfType(t.typeid_);
        if (!novels) return {};
        for (const NovelRow& n : *novels)
            if (n.bookid == bookid) return n.muluurl;
    }
    return {};
}

void ChapterList::siteSyncOrder(int bookid) {
    startSiteJob(SiteListJob::Kind::SyncOrder, bookid, 0, {});
}

void ChapterList::siteReread(int bookid, QTreeWidgetItem* row) {
    if (!row) return;
    startSiteJob(SiteListJob::Kind::Reread, bookid, zhangjieidOf(row), toGbk(row->text(4)));
}

void ChapterList::startSiteJob(SiteListJob::Kind kind, int bookid, int zhangjieid,
                               std::string rowUrl) {
    if (siteJob_) return;  // one at a time: its commands are disabled meanwhile
    const std::string url = novelUrl(bookid);
    if (url.empty()) return;
    siteJobId_ = ++lastSiteJobId_;
    siteJob_ =
        std::make_unique<SiteListJob>(library_, kind, bookid, url, zhangjieid, std::move(rowUrl),
                                      std::make_shared<SiteSink>(this, siteJobId_));
    setSiteCommandsEnabled(false);
    siteJob_->start();
}

void ChapterList::siteJobFinished(std::uint64_t id, const std::optional<ChapterEntry>& entry) {
    if (!siteJob_ || id != siteJobId_) return;
    const SiteListJob::Kind kind = siteJob_->kind();
    const int bookid = siteJob_->bookid(), zhangjieid = siteJob_->zhangjieid();
    siteJob_.reset();
    setSiteCommandsEnabled(true);
    // The list may show another novel by now, or have been redrawn: find the row again.
    if (bookid == bookid_) {
        if (kind == SiteListJob::Kind::SyncOrder) {
            refreshKeepSelection();
        } else if (QTreeWidgetItem* row = entry ? getzjTListItem(zhangjieid) : nullptr) {
            row->setText(0, fromGbk(entry->name));
            row->setText(2, fromGbk(entry->volume));
            if (row == selectedRow()) emit shownChapterChanged();
        }
    }
    emit siteJobEnded();
}

bool ChapterList::siteJobRunning() const { return siteJob_ != nullptr; }

void ChapterList::setSiteCommandsEnabled(bool enabled) {
    if (N98_) N98_->setEnabled(enabled);
    if (N76_) N76_->setEnabled(enabled);
}

void ChapterList::N98Click() {
    if (!bookid_) return;
    if (updateRunning_) {
        tsxx(QStringLiteral("当前下载更新进程执行中，不可以执行该操作!"), root_);
        return;
    }
    // The list is drawn again in the new order when the job ends.
    if (syncSiteOrder) syncSiteOrder(bookid_);
}

void ChapterList::N76Click() {
    if (!bookid_) return;
    QTreeWidgetItem* row = selectedRow();
    if (!row) {
        tsxx(QStringLiteral("当前没有选中任何章节!"), root_);
        return;
    }
    if (updateRunning_) {
        tsxx(QStringLiteral("当前下载更新进程执行中，不可以执行该操作!"), root_);
        return;
    }
    if (rereadNameAndVolume) rereadNameAndVolume(bookid_, row);
}

}  // namespace lumo::ui
