#pragma once
// The "编码" commands of the chapter menu zjmenu: the selected chapters' text files converted in
// place to traditional (N66), to simplified (N67) or from character references (Unicode1),
// then the chapter on screen shown again.
#include <QObject>
#include <QPointer>

class QWidget;

namespace lumo::ui {

class ChapterList;

class TextConversion : public QObject {
    Q_OBJECT
  public:
    TextConversion(QWidget* root, ChapterList& chapterlist);

    // kind 0 traditional, 1 simplified, 2 character references.
    void bianma(int kind);
    void N66Click() { bianma(0); }
    void N67Click() { bianma(1); }
    void Unicode1Click() { bianma(2); }

  signals:
    // Selected chapters were converted: the chapter on screen is shown again.
    void converted();

  private:
    QPointer<QWidget> root_;
    ChapterList& chapterlist_;
};

}  // namespace lumo::ui
