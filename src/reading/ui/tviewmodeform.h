#pragma once
// "阅读模板": thirteen style values of the reading template book/bank.html shown in controls
// beside a live preview (viewmode) that holds a sample chapter.
#include <QDialog>

#include "reading/templatestyle.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QUrl;

namespace lumo::ui {

class ColorEdit;
class EmbeddedWB;

class Tviewmodeform : public QDialog {
    Q_OBJECT
  public:
    // The preview is a real browser unless a plain widget is asked for (window tests).
    explicit Tviewmodeform(bool webBrowser = true, QWidget* parent = nullptr);

    // The menu command: shows the dialog modally.
    void N35Click();

    void RzBitBtn1Click();  // 重置
    void RzBitBtn2Click();  // 恢复默认
    void RzBitBtn3Click();  // 预览
    void RzBitBtn4Click();  // 确认保存
    void savehtml(const std::string& fileName);
    void viewmodeDocumentComplete(const QUrl& url);

    // The controls' values and setting them.
    TemplateStyle style() const;
    void setStyle(const TemplateStyle& style);

    EmbeddedWB* viewmode() const { return viewmode_; }

    ColorEdit* backcolor = nullptr;
    QComboBox* bodyfont = nullptr;
    QSpinBox* bodysize = nullptr;
    ColorEdit* bodycolor = nullptr;
    QSpinBox* bodyheight = nullptr;
    QCheckBox* bodyblod = nullptr;
    QComboBox* headfont = nullptr;
    QSpinBox* headsize = nullptr;
    ColorEdit* headcolor = nullptr;
    QSpinBox* headheight = nullptr;
    QCheckBox* headblod = nullptr;
    ColorEdit* linecolor = nullptr;
    QSpinBox* linesize = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
    QPushButton* RzBitBtn3 = nullptr;
    QPushButton* RzBitBtn4 = nullptr;

  signals:
    // The preview holds the sample chapter.
    void previewFilled();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showInPreview(const std::string& fileName);
    EmbeddedWB* viewmode_ = nullptr;
    // The template below book/ that "预览" and "确认保存" start from: the user's own, or after
    // "恢复默认" the default one (until "重置").
    std::string base_ = "bank.html";
};

}  // namespace lumo::ui
