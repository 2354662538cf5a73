#pragma once
// The four tabs above the left pane and the view state they set (1 bookshelf, 2 top lists,
// 3 latest updates, 4 current reading): which pane is in front, which toolbar buttons show,
// and the caption of the reading tab. Widgets are found by objectName under the main window:
// topbp1..topbp4, topline, topbar (its buttons carry the visibility code in the property
// "Tag"), leftpane with the pages booktree, toptree, newdlv and mululv.
#include <QObject>
#include <QPointer>
#include <string>

class QWidget;

namespace lumo::ui {

class ViewTabs : public QObject {
    Q_OBJECT
  public:
    // Starts in view 1, as the main window opens.
    explicit ViewTabs(QWidget* root);

    int viewState() const { return state_; }

    void topbp1Click();
    void topbp2Click();
    void topbp3Click();
    void topbp4Click();

    // Toolbar visibility for a view code (1000, 100, 10, 1) and the pane in front.
    void showbar(int code);

    // The "当前阅读" tab (topbp4) shown, captioned with the novel's name (GBK); hidden.
    void showReadingTab(const std::string& booknameGbk);
    void hideReadingTab();

  signals:
    void viewChanged(int state);

  private:
    void topbpClick(int tab);

    QPointer<QWidget> root_;
    int state_ = 0;
};

}  // namespace lumo::ui
