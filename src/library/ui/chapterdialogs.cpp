/*
 * Runs the chapter-content and chapter-property dialogs of the chapter list, creating each dialog
 * on first use. The property dialog serves three commands (edit, add and insert), which are told
 * apart only by the caption set on its confirm button. Before the dialog is shown, the target is
 * stored in sxBookid_, sxId_ and sxLatest_ so that zjsxformSave knows which row to patch. In view
 * 3 the commands work on the selected row of newdlv, whose name, volume and address sit in columns
 * 1, 4 and 5 instead of mululv's 0, 2 and 4. After a change the visible rows are updated in place,
 * not redrawn.
 */
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "base/ui/listroles.h"
#include "base/ui/menuitems.h"
#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/ui/chapterlist.h"
#include "library/ui/chapterrows.h"
#include "library/ui/tzjform.h"
#include "library/ui/tzjsxform.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

// Created once and parented to root_. Every finish of the dialog, accepted or not, emits
// chapterEdited.
Tzjform* ChapterList::zjform() {
    if (!zjform_) {
        zjform_ = new Tzjform(library_, root_);
        connect(zjform_, &QDialog::finished, this, [this] { emit chapterEdited(); });
    }
    return zjform_;
}

// RzBitBtn2 saves through zjsxformSave. RzBitBtn1 opens the address in zjml, trimmed and converted
// to GBK, and does nothing when it is empty.
Tzjsxform* ChapterList::zjsxform() {
    if (!zjsxform_) {
        zjsxform_ = new Tzjsxform(root_);
        connect(zjsxform_->RzBitBtn2, &QPushButton::clicked, this, [this] { zjsxformSave(); });
        connect(zjsxform_->RzBitBtn1, &QPushButton::clicked, this, [this] {
            const std::string url = toGbk(zjsxform_->zjml->text().trimmed());
            if (url.empty()) return;
            openWebAddress(url);
        });
    }
    return zjsxform_;
}

// ---------------------------------------------------------------------------------------------
// Chapter dialogs

void ChapterList::N70Click() {
    // A bookid_ of 0 means no novel is loaded, and nothing runs then, not even in view 3.
    if (!bookid_) return;
    int bookid = bookid_, id = 0;
    const bool latest = tabs_ && tabs_->viewState() == 3;
    if (latest) {
        QTreeWidgetItem* row = firstSelected(newdlv_);
        if (!row) return;
        bookid = row->data(0, kNewdlvBookidRole).toInt();
        id = row->data(0, kNewdlvZhangjieidRole).toInt();
    } else {
        QTreeWidgetItem* row = selectedRow();
        if (!row) return;
        id = zhangjieidOf(row);
    }
    // The dialog may outlive this list; the guarded pointer turns the callback into a no-op once
    // the list is gone.
    QPointer<ChapterList> self(this);
    // The callback receives the new character count. It finds the row again by its ids, since that
    // row may have been removed meanwhile, and writes the count into column 3 of newdlv or column
    // 1 of mululv.
    zjform()->setChapter(bookid, id, [self, latest, bookid, id](int count) {
        if (!self) return;
        if (latest) {
            if (auto* row = getnzjTListItem(self->newdlv_, bookid, id))
                row->setText(3, QString::number(count));
        } else if (auto* row = self->getzjTListItem(id)) {
            row->setText(1, QString::number(count));
        }
    });
    ModalSeam::exec(*zjform());
}

void ChapterList::N71Click() {
    if (!bookid_) return;
    Tzjsxform* f = zjsxform();
    // The stored target decides which list zjsxformSave patches later on.
    if (tabs_ && tabs_->viewState() == 3) {
        QTreeWidgetItem* row = firstSelected(newdlv_);
        if (!row) return;
        sxBookid_ = row->data(0, kNewdlvBookidRole).toInt();
        sxId_ = row->data(0, kNewdlvZhangjieidRole).toInt();
        sxLatest_ = true;
        f->zjnm->setText(row->text(1));
        f->fjnm->setText(row->text(4));
        f->zjml->setText(row->text(5));
    } else {
        QTreeWidgetItem* row = selectedRow();
        if (!row) return;
        sxBookid_ = bookid_;
        sxId_ = zhangjieidOf(row);
        sxLatest_ = false;
        f->zjnm->setText(row->text(0));
        f->fjnm->setText(row->text(2));
        f->zjml->setText(row->text(4));
    }
    // The caption is the mode flag read by zjsxformSave, so it must match the literal compared
    // there.
    f->RzBitBtn2->setText(QStringLiteral("修改"));
    ModalSeam::exec(*f);
}

void ChapterList::N93Click() {
    if (!bookid_) return;
    Tzjsxform* f = zjsxform();
    sxBookid_ = bookid_;
    // An sxId_ of 0 means there is no anchor row, so the new row stays at the end of the list.
    sxId_ = 0;
    f->zjnm->clear();
    f->fjnm->clear();
    f->zjml->clear();
    f->RzBitBtn2->setText(QStringLiteral("新增"));
    ModalSeam::exec(*f);
}

void ChapterList::N94Click() {
    QTreeWidgetItem* row = selectedRow();
    if (!bookid_ || !row) return;
    Tzjsxform* f = zjsxform();
    sxBookid_ = bookid_;
    // The selected chapter becomes the anchor that zjsxformSave moves the new row to.
    sxId_ = zhangjieidOf(row);
    f->zjnm->clear();
    f->fjnm->clear();
    f->zjml->clear();
    f->RzBitBtn2->setText(QStringLiteral("插入"));
    ModalSeam::exec(*f);
}

void ChapterList::zjsxformSave() {
    Tzjsxform* f = zjsxform();
    const QString caption = f->RzBitBtn2->text();
    // Only the name is required. On every failure the dialog stays open, so the typed input is
    // kept.
    if (f->zjnm->text().isEmpty()) {
        tsxx(QStringLiteral("章节名称不可为空!"), f);
        return;
    }
    const std::string name = toGbk(f->zjnm->text()), volume = toGbk(f->fjnm->text()),
                      url = toGbk(f->zjml->text());
    if (caption == QStringLiteral("修改")) {
        if (!library_.editChapter(sxBookid_, sxId_, name, volume, url)) {
            tsxx(QStringLiteral("操作失败!"), f);
            return;
        }
        // Set when the patched row is the selected one, which is the row whose chapter is on the
        // page.
        bool shown = false;
        if (sxLatest_) {
            if (auto* row = getnzjTListItem(newdlv_, sxBookid_, sxId_)) {
                row->setText(1, f->zjnm->text());
                row->setText(4, f->fjnm->text());
                row->setText(5, f->zjml->text());
                shown = row == firstSelected(newdlv_);
            }
        } else if (sxBookid_ == bookid_) {
            if (auto* row = getzjTListItem(sxId_)) {
                row->setText(0, f->zjnm->text());
                row->setText(2, f->fjnm->text());
                row->setText(4, f->zjml->text());
                shown = row == selectedRow();
            }
        }
        f->accept();
        // The page shows the old title until it is filled again.
        if (shown) emit shownChapterChanged();
        return;
    }
    // "新增" and "插入": a new chapter at the end of the novel.
    auto paix = library_.nextChapterPaix(sxBookid_);
    if (!paix || !library_.addChapter(sxBookid_, name, volume, url, *paix)) {
        tsxx(QStringLiteral("操作失败!"), f);
        return;
    }
    // The row is built from the stored newest record, so it carries the id and time assigned by
    // the library. A missing record counts as a failure even though the chapter was already added.
    auto newest = library_.newestChapter(sxBookid_);
    if (!newest.found()) {
        tsxx(QStringLiteral("操作失败!"), f);
        return;
    }
    // Chapters of another novel are not listed in mululv, so no row is added for them.
    if (sxBookid_ == bookid_ && mululv_) {
        QTreeWidgetItem* row = makeRow(*newest.row);
        mululv_->addTopLevelItem(row);
        // Only the insert mode moves the row, and it moves it to the anchor row found by sxId_.
        if (caption == QStringLiteral("插入")) moveRow(row, getzjTListItem(sxId_));
    }
    f->accept();
}

}  // namespace lumo::ui
