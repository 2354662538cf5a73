#pragma once
// The chapter text editor: one chapter's text file in a plain edit box, with save, clipboard,
// one-level undo and find and replace.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QPlainTextEdit;
class QToolButton;

namespace lumo {
class Library;
}

namespace lumo::ui {

class Tzjform : public QDialog {
    Q_OBJECT
  public:
    explicit Tzjform(Library& library, QWidget* parent = nullptr);

    // The chapter to edit; onCount receives the new character count after a save.
    void setChapter(int bookid, int zhangjieid, std::function<void(int count)> onCount);

    void load();  // on show and with "重置刷新"
    bool save();  // "保存"; false when the file could not be written
    void undo();  // "后退" and "前进": one level, undo again to redo
    // Find and replace on the box text (case counted). Each shows the notice
    // "找不到 '<text>'" when nothing is found, except replaceAll.
    bool findNext(const QString& text);
    bool replaceOne(const QString& text, const QString& with);
    int replaceAll(const QString& text, const QString& with);
    void openFindReplace();  // "搜索替换"

    QPlainTextEdit* memo;
    QToolButton* saveb;
    QToolButton* reloadb;
    QToolButton* cutb;
    QToolButton* copyb;
    QToolButton* pasteb;
    QToolButton* undob;  // 后退
    QToolButton* redob;  // 前进
    QToolButton* findb;  // 搜索替换
    QToolButton* exitb;  // 退出

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void notFound(const QString& text);

    Library& library_;
    int bookid_ = 0;
    int zhangjieid_ = 0;
    std::function<void(int)> onCount_;
    QString before_, current_;  // the text before and after the last edit
    bool swapping_ = false;
};

}  // namespace lumo::ui
