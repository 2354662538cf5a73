#pragma once
// "制作电子书": one novel's shown chapters into a file the user names, from the bookshelf menu
// (N88) or the toolbar button RzToolButton13. The type chosen in the save dialog decides the
// format: plain text or EPUB 3.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTreeWidgetItem;
class QWidget;

namespace lumo {
class Library;
}

namespace lumo::ui {

class Bookshelf;
class ReaderView;
class ViewTabs;

class EbookExport : public QObject {
    Q_OBJECT
  public:
    EbookExport(Library& library, QWidget* root, Bookshelf& bookshelf, ReaderView& reader,
                ViewTabs& tabs);

    void makeebook(QTreeWidgetItem* node);
    void N88Click();
    void RzToolButton13Click();

    // The file types of the save dialog, as its filter lists them.
    static QString textFilter();
    static QString epubFilter();

    // The save dialog SaveDialog1: the chosen path, or empty when cancelled, with the chosen
    // type set in `selectedFilter` (one of the types in `filter`). Tests answer it.
    using SaveChooser = std::function<QString(const QString& suggested, const QString& filter,
                                              QString& selectedFilter)>;
    static void setSaveChooser(SaveChooser chooser);

  private:
    QString chooseSaveFile(const QString& suggested, QString& selectedFilter);

    Library& library_;
    QPointer<QWidget> root_;
    Bookshelf& bookshelf_;
    ReaderView& reader_;
    ViewTabs& tabs_;
};

}  // namespace lumo::ui
