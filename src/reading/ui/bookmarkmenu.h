#pragma once
// The bookmark menu sqmenu of the current novel: "加入书签", a separator, then one entry
// "bm<id>" per bookmarked chapter of the list, each with "跳至书签" (vm<id>) and "删除书签"
// (dm<id>). The file is book/<bookid>/bookmark.txt.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace lumo::ui {

class ChapterList;

class BookmarkMenu : public QObject {
    Q_OBJECT
  public:
    BookmarkMenu(QWidget* root, ChapterList& chapterlist);

    void drawshuqian();
    void N99Click();  // 加入书签
    void newshuqian(int zhangjieid, const QString& name);
    void shuqian(QAction* item);
    void delshuqian(QAction* item);

    QMenu* sqmenu() const { return sqmenu_; }

  private:
    QPointer<QWidget> root_;
    ChapterList& chapterlist_;
    QPointer<QMenu> sqmenu_;
};

}  // namespace lumo::ui
