#pragma once
// The controls of the add-novel dialog that the search uses. The dialog itself belongs to the
// bookshelf; the search only reads and fills these.
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QStatusBar;
class QTreeWidget;

namespace lumo::ui {

struct AddNovelView {
    QDialog* dialog = nullptr;
    QComboBox* sbt = nullptr;                 // "搜索方式：" "书名" / "作者"
    QLineEdit* bookn = nullptr;               // "小说名称："
    QLineEdit* authorn = nullptr;             // "作者："
    QLineEdit* bookm = nullptr;               // "小说目录："
    QCheckBox* zhunqs = nullptr;              // "准确搜索"
    QAbstractButton* sbb = nullptr;           // "搜索" / "停止"
    QAbstractButton* searchConfig = nullptr;  // "搜索配置"
    QTreeWidget* srlv = nullptr;              // the results
    QStatusBar* statusBar = nullptr;          // two panels: progress, result count

    // The controls of a dialog found by their object names (the status bar: the first one).
    static AddNovelView find(QDialog* dialog);
    bool complete() const;
};

}  // namespace lumo::ui
