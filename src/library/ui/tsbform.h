#pragma once
// The novel dialog: title, author, category, chapter list address (the add/edit half), and
// the search controls that the novel search fills in.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QStatusBar;
class QToolButton;

namespace lumo::ui {

class Tsbform : public QDialog {
    Q_OBJECT
  public:
    explicit Tsbform(QWidget* parent = nullptr);
    QLineEdit* bookn;
    QLineEdit* authorn;
    QComboBox* bookt;
    QLineEdit* bookm;
    QToolButton* bookmOpen;  // the small button beside bookm
    QCheckBox* downt;
    QCheckBox* zhunqs;
    QPushButton* dob;
    QPushButton* cancel;
    // Search half.
    QComboBox* sbt;  // "书名" / "作者"
    QPushButton* sbb;
    QPushButton* searchConfig;  // "搜索配置"
    QTreeWidget* srlv;
    QStatusBar* statusBar;
};

}  // namespace lumo::ui
