#pragma once
// "制作电子书": one novel's shown chapters into a plain text file the user names, from the
// bookshelf menu (N88) or the toolbar button RzToolButton13.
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

    // The save dialog SaveDialog1: the chosen path, or empty when cancelled. Tests answer it.
    using SaveChooser = std::function<QString(const QString& suggested, const QString& filter)>;
    static void setSaveChooser(SaveChooser chooser);

  private:
    QString chooseSaveFile(const QString& suggested);

    Library& library_;
    QPointer<QWidget> root_;
    Bookshelf& bookshelf_;
    ReaderView& reader_;
    ViewTabs& tabs_;
};

}  // namespace lumo::ui
