#include "reading/ui/ebookexport.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "base/files.h"
#include "base/ui/menuitems.h"
#include "base/ui/qgbk.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tpitem.h"
#include "reading/ebook.h"
#include "reading/ui/readerview.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

namespace {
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

QString EbookExport::chooseSaveFile(const QString& suggested) {
    const QString filter = QStringLiteral("TXT文件(*.txt)");
    if (saveChooser()) return saveChooser()(suggested, filter);
    return QFileDialog::getSaveFileName(root_, QString(), suggested, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void EbookExport::N88Click() { makeebook(bookshelf_.selectedNode()); }

void EbookExport::RzToolButton13Click() {
    if (tabs_.viewState() == 1)
        makeebook(bookshelf_.selectedNode());
    else if (tabs_.viewState() == 4)
        makeebook(reader_.currentNode());
}

void EbookExport::makeebook(QTreeWidgetItem* node) {
    TPItem* novel = tpitem(node);
    if (!novel || !novel->isNovel() || nodeLevel(novel) < 2) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    const int bookid = novel->id;
    const QString chosen = chooseSaveFile(fromGbk(ebookDefaultName(novel->name)));
    if (chosen.isEmpty()) return;
    const QString path = QString::fromStdString(ebookFileName(chosen.toStdString()));
    // Asking comes first; the dialog itself does not ask.
    if (fileExists(path.toStdString()) && !qrxx(QStringLiteral("文件已存在，是否覆盖？"), root_))
        return;
    lumo::makeebook(library_, bookid, path.toStdString());
}

}  // namespace lumo::ui
