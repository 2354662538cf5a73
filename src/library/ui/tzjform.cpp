/*
 * Edits one chapter's text file in a plain edit box. setChapter stores the novel and chapter ids
 * and the count callback, then load reads the file's GBK bytes and shows them with LF line ends;
 * save turns them back into CR LF and GBK and hands them to saveChapterText. Undo uses the pair
 * before_/current_, which the textChanged handler shifts on every change; load and undo set
 * swapping_ around their own setPlainText so that the handler leaves the pair alone. The find and
 * replace methods work on the box text and its selection, and openFindReplace wires a separate
 * non-modal box to them.
 */
#include "library/ui/tzjform.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/ui/qgbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {

Tzjform::Tzjform(Library& library, QWidget* parent) : QDialog(parent), library_(library) {
    setObjectName("Tzjform");
    setWindowTitle(QStringLiteral("编辑章节"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    // Each button belongs to the dialog and is added to the bar as it is made, so the toolbar
    // shows the buttons in the order of the calls below.
    auto button = [this, bar](const char* name, const QString& caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        bar->addWidget(b);
        return b;
    };
    saveb = button("saveb", QStringLiteral("保存"));
    reloadb = button("reloadb", QStringLiteral("重置刷新"));
    cutb = button("cutb", QStringLiteral("剪切"));
    copyb = button("copyb", QStringLiteral("复制"));
    pasteb = button("pasteb", QStringLiteral("粘贴"));
    undob = button("undob", QStringLiteral("后退"));
    redob = button("redob", QStringLiteral("前进"));
    findb = button("findb", QStringLiteral("搜索替换"));
    exitb = button("exitb", QStringLiteral("退出"));
    memo = new QPlainTextEdit(this);
    memo->setObjectName("memo");
    // The box keeps one level of undo of its own: undo, and undo again to redo.
    memo->setUndoRedoEnabled(false);
    layout->addWidget(bar);
    layout->addWidget(memo);

    // Every change moves the current text into before_, so undo steps back a single textChanged:
    // after "x", typing "ab" leaves before_ "xa" and current_ "xab", and undo shows "xa".
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        // load and undo replace the text themselves; without this guard their setPlainText would
        // overwrite before_ with the text being replaced.
        if (swapping_) return;
        before_ = current_;
        current_ = memo->toPlainText();
    });
    connect(saveb, &QToolButton::clicked, this, &Tzjform::save);
    connect(reloadb, &QToolButton::clicked, this, &Tzjform::load);
    connect(cutb, &QToolButton::clicked, memo, &QPlainTextEdit::cut);
    connect(copyb, &QToolButton::clicked, memo, &QPlainTextEdit::copy);
    connect(pasteb, &QToolButton::clicked, memo, &QPlainTextEdit::paste);
    connect(undob, &QToolButton::clicked, this, &Tzjform::undo);
    // Both buttons call undo: after one undo the pair is swapped, so a second click brings back
    // the text that was undone.
    connect(redob, &QToolButton::clicked, this, &Tzjform::undo);
    connect(findb, &QToolButton::clicked, this, &Tzjform::openFindReplace);
    connect(exitb, &QToolButton::clicked, this, &QDialog::accept);
}

// The text is read at once; showEvent reads it again each time the dialog is shown.
void Tzjform::setChapter(int bookid, int zhangjieid, std::function<void(int)> onCount) {
    bookid_ = bookid;
    zhangjieid_ = zhangjieid;
    onCount_ = std::move(onCount);
    load();
}

void Tzjform::load() {
    QString text = fromGbk(chapterFileBytes(bookid_, zhangjieid_));
    // The box works with LF only; without this, save would turn an existing CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    swapping_ = true;
    memo->setPlainText(text);
    swapping_ = false;
    // Both halves equal means undo right after a load finds nothing to do.
    before_ = current_ = memo->toPlainText();
}

// Showing the dialog always rereads the file, so edits that were not saved are dropped.
void Tzjform::showEvent(QShowEvent* event) {
    load();
    QDialog::showEvent(event);
}

void Tzjform::undo() {
    if (before_ == current_) return;
    swapping_ = true;
    memo->setPlainText(before_);
    swapping_ = false;
    // Example: before_ "a", current_ "ab"; undo shows "a" and leaves before_ "ab", current_ "a",
    // so the next undo shows "ab" again.
    std::swap(before_, current_);
}

bool Tzjform::save() {
    // Zero ids mean no chapter has been set; nothing is written and no notice is shown.
    if (!bookid_ || !zhangjieid_) return false;
    // The box holds LF line ends; chapter files keep CR LF.
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const ChapterSave saved = saveChapterText(library_, bookid_, zhangjieid_, toGbk(text));
    if (!saved.written) {
        tsxx(QStringLiteral("操作失败!"), this);
        return false;
    }
    // The callback runs only when saveChapterText reports a count and a callback was given; the
    // success notice is shown either way.
    if (saved.counted && onCount_) onCount_(saved.count);
    tsxx(QStringLiteral("保存成功!"), this);
    return true;
}

void Tzjform::notFound(const QString& text) {
    tsxx(QStringLiteral("找不到 '") + text + QStringLiteral("'"), this);
}

bool Tzjform::findNext(const QString& text) {
    const QString all = memo->toPlainText();
    // The search starts at the end of the selection, so each click moves past the last match;
    // there is no wrap-around, and past the last match it reports not found.
    const int from = memo->textCursor().selectionEnd();
    // An empty search text counts as not found and still shows the notice.
    const int at = text.isEmpty() ? -1 : all.indexOf(text, from, Qt::CaseSensitive);
    if (at < 0) {
        notFound(text);
        return false;
    }
    QTextCursor c = memo->textCursor();
    c.setPosition(at);
    c.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
    return true;
}

bool Tzjform::replaceOne(const QString& text, const QString& with) {
    // Unlike findNext, this always takes the first match in the whole text, wherever the cursor
    // is.
    const int at = text.isEmpty() ? -1 : memo->toPlainText().indexOf(text, 0, Qt::CaseSensitive);
    if (at < 0) {
        notFound(text);
        return false;
    }
    QTextCursor c = memo->textCursor();
    c.setPosition(at);
    c.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    // Inserting through the cursor changes the document, so textChanged fires and undo can step
    // back to the text before the replace.
    c.insertText(with);
    memo->setTextCursor(c);
    return true;
}

int Tzjform::replaceAll(const QString& text, const QString& with) {
    // An empty search text returns 0, and no notice is shown for it or for zero matches.
    if (text.isEmpty()) return 0;
    QString all = memo->toPlainText();
    int count = 0;
    // Each search goes on after the text just put in, so one pass ends.
    for (qsizetype at = all.indexOf(text, 0, Qt::CaseSensitive); at >= 0;
         at = all.indexOf(text, at + with.size(), Qt::CaseSensitive)) {
        all.replace(at, text.size(), with);
        ++count;
    }
    if (count > 0) {
        QTextCursor c = memo->textCursor();
        // The whole text is put back through the cursor, not with setPlainText, so the textChanged
        // handler records it for undo.
        c.select(QTextCursor::Document);
        c.insertText(all);
    }
    return count;
}

void Tzjform::openFindReplace() {
    // Each click makes a new box that is freed when closed; show() keeps it non-modal, so the
    // chapter box stays editable while it is open.
    auto* box = new QDialog(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("FindReplace");
    box->setWindowTitle(QStringLiteral("替换"));
    auto* grid = new QGridLayout(box);
    auto* find = new QLineEdit(box);
    auto* with = new QLineEdit(box);
    // The box starts with the current selection as its search text.
    find->setText(memo->textCursor().selectedText());
    grid->addWidget(new QLabel(QStringLiteral("查找内容:"), box), 0, 0);
    grid->addWidget(find, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("替换为:"), box), 1, 0);
    grid->addWidget(with, 1, 1);
    auto* next = new QPushButton(QStringLiteral("查找下一个"), box);
    auto* one = new QPushButton(QStringLiteral("替换"), box);
    auto* all = new QPushButton(QStringLiteral("全部替换"), box);
    auto* close = new QPushButton(QStringLiteral("取消"), box);
    grid->addWidget(next, 0, 2);
    grid->addWidget(one, 1, 2);
    grid->addWidget(all, 2, 2);
    grid->addWidget(close, 3, 2);
    // The handlers read both fields at click time, so edits to them take effect at once.
    connect(next, &QPushButton::clicked, this, [this, find] { findNext(find->text()); });
    connect(one, &QPushButton::clicked, this,
            [this, find, with] { replaceOne(find->text(), with->text()); });
    connect(all, &QPushButton::clicked, this,
            [this, find, with] { replaceAll(find->text(), with->text()); });
    connect(close, &QPushButton::clicked, box, &QDialog::close);
    box->show();
}

}  // namespace lumo::ui
