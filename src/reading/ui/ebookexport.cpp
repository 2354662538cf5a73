/*
 * Builds an e-book of one novel from the bookshelf command N88 or the toolbar button
 * RzToolButton13. makeebook checks the chosen tree node and asks for a target through
 * chooseSaveFile. That goes through the process-wide SaveChooser when one is set, and otherwise
 * through the file dialog. The chosen filter picks EPUB or plain text, and the path is finished
 * with the matching file name helper. makeebook confirms any overwrite itself before running the
 * export under a wait cursor.
 */
#include "reading/ui/ebookexport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>

#include "base/files.h"
#include "base/ui/menuitems.h"
#include "base/ui/qgbk.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tpitem.h"
#include "reading/ebook.h"
#include "reading/epub.h"
#include "reading/ui/readerview.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

namespace {
// A function-local static, shared by every EbookExport instance; while empty, the real file dialog
// is used.
EbookExport::SaveChooser& saveChooser() {
    static EbookExport::SaveChooser chooser;
    return chooser;
}
}  // namespace

EbookExport::EbookExport(Library& library, QWidget* root, Bookshelf& bookshelf, ReaderView& reader,
                         ViewTabs& tabs)
    : QObject(root),
      library_(library),
      root_(root),
      bookshelf_(bookshelf),
      reader_(reader),
      tabs_(tabs) {
    if (!root) return;
    if (QAction* a = bookshelf_.addCommand("N88", QStringLiteral("制作电子书")))
        connect(a, &QAction::triggered, this, [this] { N88Click(); });
    wireClick(root, "RzToolButton13", this, [this] { RzToolButton13Click(); });
}

void EbookExport::setSaveChooser(SaveChooser chooser) { saveChooser() = std::move(chooser); }

QString EbookExport::textFilter() { return QStringLiteral("TXT文件(*.txt)"); }
QString EbookExport::epubFilter() { return QStringLiteral("EPUB电子书(*.epub)"); }

QString EbookExport::chooseSaveFile(const QString& suggested, QString& selectedFilter) {
    const QString filter = textFilter() + QStringLiteral(";;") + epubFilter();
    // The plain-text type is preselected, and a chooser or dialog may change it.
    selectedFilter = textFilter();
    if (saveChooser()) return saveChooser()(suggested, filter, selectedFilter);
    return QFileDialog::getSaveFileName(root_, QString(), suggested, filter, &selectedFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

void EbookExport::N88Click() { makeebook(bookshelf_.selectedNode()); }

void EbookExport::RzToolButton13Click() {
    // Any other view state does nothing.
    if (tabs_.viewState() == 1)
        makeebook(bookshelf_.selectedNode());
    else if (tabs_.viewState() == 4)
        makeebook(reader_.currentNode());
}

void EbookExport::makeebook(QTreeWidgetItem* node) {
    TPItem* novel = tpitem(node);
    // Only novel nodes at tree level 2 or deeper are exported.
    if (!novel || !novel->isNovel() || nodeLevel(novel) < 2) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    const EpubNovel book{novel->id, novel->name, novel->author, novel->muluurl};
    QString type;
    const QString chosen = chooseSaveFile(fromGbk(ebookDefaultName(novel->name)), type);
    if (chosen.isEmpty()) return;
    const bool epub = type == epubFilter();
    // The overwrite check uses this derived path, not the name typed in the dialog, which is why
    // the dialog is opened with DontConfirmOverwrite.
    const std::string path =
        epub ? epubFileName(chosen.toStdString()) : ebookFileName(chosen.toStdString());
    // Asking comes first; the dialog itself does not ask.
    if (fileExists(path) && !qrxx(QStringLiteral("文件已存在，是否覆盖？"), root_)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (epub)
        makeepub(library_, book, path);
    else
        lumo::makeebook(library_, book.bookid, path);
    QApplication::restoreOverrideCursor();
}

}  // namespace lumo::ui
