/*
 * Builds the modal reading-template dialog: controls for the background, body, heading and
 * separator line on the left, a preview on the right and four buttons below. style() and
 * setStyle() copy the controls to and from a TemplateStyle, with font names kept in GBK. Each
 * showing resets to the saved bank.html and its stored style. Preview writes temp.html from the
 * controls and base_, and save writes bank.html and closes. When the preview document completes,
 * its markers are filled with sample text.
 */
#include "reading/ui/tviewmodeform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "base/paths.h"
#include "base/ui/qgbk.h"
#include "reading/ui/coloredit.h"
#include "reading/ui/embeddedwb.h"

namespace lumo::ui {

namespace {

// Spin boxes start at 0; max is 100 for sizes and 1000 for line heights.
QSpinBox* spin(QWidget* parent, const char* name, int max) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, max);
    return s;
}

// Editable, so setStyle can show a saved font name that the system does not list, and the user can
// type one in.
QComboBox* fontBox(QWidget* parent, const char* name) {
    auto* f = new QComboBox(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setEditable(true);
    f->addItems(QFontDatabase::families());
    return f;
}

ColorEdit* colorEdit(QWidget* parent, const char* name) {
    auto* c = new ColorEdit(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QCheckBox* boldBox(QWidget* parent, const char* name) {
    auto* b = new QCheckBox(QStringLiteral("加粗"), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// When webBrowser is false, the preview is a plain widget and viewmode_ stays null, so every
// preview call does nothing.
Tviewmodeform::Tviewmodeform(bool webBrowser, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tviewmodeform"));
    setWindowTitle(QStringLiteral("阅读模板"));
    setModal(true);
    resize(900, 560);

    auto* controls = new QWidget(this);
    auto* cv = new QVBoxLayout(controls);
    cv->setContentsMargins(0, 0, 0, 0);

    auto* back = new QGroupBox(QStringLiteral("背景："), controls);
    auto* bf = new QFormLayout(back);
    backcolor = colorEdit(back, "backcolor");
    bf->addRow(QStringLiteral("背景色"), backcolor);
    cv->addWidget(back);

    auto* body = new QGroupBox(QStringLiteral("正文"), controls);
    auto* bodyf = new QFormLayout(body);
    bodyfont = fontBox(body, "bodyfont");
    bodysize = spin(body, "bodysize", 100);
    bodycolor = colorEdit(body, "bodycolor");
    bodyheight = spin(body, "bodyheight", 1000);
    bodyblod = boldBox(body, "bodyblod");
    bodyf->addRow(QStringLiteral("字体"), bodyfont);
    bodyf->addRow(QStringLiteral("字号"), bodysize);
    bodyf->addRow(QStringLiteral("颜色"), bodycolor);
    bodyf->addRow(QStringLiteral("行高"), bodyheight);
    bodyf->addRow(QString(), bodyblod);
    cv->addWidget(body);

    auto* head = new QGroupBox(QStringLiteral("标题"), controls);
    auto* headf = new QFormLayout(head);
    headfont = fontBox(head, "headfont");
    headsize = spin(head, "headsize", 100);
    headcolor = colorEdit(head, "headcolor");
    headheight = spin(head, "headheight", 1000);
    headblod = boldBox(head, "headblod");
    headf->addRow(QStringLiteral("字体"), headfont);
    headf->addRow(QStringLiteral("字号"), headsize);
    headf->addRow(QStringLiteral("颜色"), headcolor);
    headf->addRow(QStringLiteral("行高"), headheight);
    headf->addRow(QString(), headblod);
    cv->addWidget(head);

    auto* line = new QGroupBox(QStringLiteral("分隔线"), controls);
    auto* lf = new QFormLayout(line);
    linecolor = colorEdit(line, "linecolor");
    linesize = spin(line, "linesize", 100);
    lf->addRow(QStringLiteral("颜色"), linecolor);
    lf->addRow(QStringLiteral("高度"), linesize);
    cv->addWidget(line);
    cv->addStretch(1);

    QWidget* preview = nullptr;
    if (webBrowser) {
        auto* view = new QWebEngineView(this);
        // The preview shows only the template from book/, with no page scripts.
        viewmode_ = new EmbeddedWB(view, {false, QString::fromStdString(programPath("book"))});
        connect(viewmode_, &EmbeddedWB::documentComplete, this,
                [this](const QUrl& url) { viewmodeDocumentComplete(url); });
        preview = view;
    } else {
        preview = new QWidget(this);
    }
    // Both kinds of preview carry the object name viewmode.
    preview->setObjectName(QStringLiteral("viewmode"));
    preview->setMinimumWidth(480);

    auto* buttons = new QHBoxLayout;
    const struct {
        QPushButton** button;
        const char* name;
        const char* caption;
        void (Tviewmodeform::*handler)();
    } bs[] = {{&RzBitBtn1, "RzBitBtn1", "重置", &Tviewmodeform::RzBitBtn1Click},
              {&RzBitBtn2, "RzBitBtn2", "恢复默认", &Tviewmodeform::RzBitBtn2Click},
              {&RzBitBtn3, "RzBitBtn3", "预览", &Tviewmodeform::RzBitBtn3Click},
              {&RzBitBtn4, "RzBitBtn4", "确认保存", &Tviewmodeform::RzBitBtn4Click}};
    buttons->addStretch(1);
    // autoDefault is off, so Enter in a field clicks none of these buttons, save included.
    for (const auto& b : bs) {
        *b.button = new QPushButton(QString::fromUtf8(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setAutoDefault(false);
        // The member pointer is copied into the lambda because the table bs is local and ends with
        // the constructor.
        auto handler = b.handler;
        connect(*b.button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        buttons->addWidget(*b.button);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(controls);
    // Stretch 1 gives all extra width to the preview, while the controls keep their own width.
    top->addWidget(preview, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addLayout(buttons);
}

// exec() blocks until the dialog closes, and showEvent resets the controls before the user sees
// them.
void Tviewmodeform::N35Click() { exec(); }

void Tviewmodeform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing starts from the template as saved.
    RzBitBtn1Click();
}

TemplateStyle Tviewmodeform::style() const {
    TemplateStyle s;
    s.backcolor = backcolor->selectedColor();
    // Font names are stored as GBK, and setStyle converts them back with fromGbk.
    s.bodyfont = toGbk(bodyfont->currentText());
    s.bodysize = bodysize->value();
    s.bodycolor = bodycolor->selectedColor();
    s.bodyheight = bodyheight->value();
    s.bodyblod = bodyblod->isChecked();
    s.headfont = toGbk(headfont->currentText());
    s.headsize = headsize->value();
    s.headcolor = headcolor->selectedColor();
    s.headheight = headheight->value();
    s.headblod = headblod->isChecked();
    s.linecolor = linecolor->selectedColor();
    s.linesize = linesize->value();
    return s;
}

void Tviewmodeform::setStyle(const TemplateStyle& s) {
    backcolor->setSelectedColor(s.backcolor);
    bodyfont->setEditText(fromGbk(s.bodyfont));
    bodysize->setValue(s.bodysize);
    bodycolor->setSelectedColor(s.bodycolor);
    bodyheight->setValue(s.bodyheight);
    bodyblod->setChecked(s.bodyblod);
    headfont->setEditText(fromGbk(s.headfont));
    headsize->setValue(s.headsize);
    headcolor->setSelectedColor(s.headcolor);
    headheight->setValue(s.headheight);
    headblod->setChecked(s.headblod);
    linecolor->setSelectedColor(s.linecolor);
    linesize->setValue(s.linesize);
}

void Tviewmodeform::showInPreview(const std::string& fileName) {
    // A local path under book/ goes to Navigate, which returns before the load finishes, so the
    // filling happens later on documentComplete.
    if (viewmode_) viewmode_->Navigate(QString::fromStdString(programPath("book/" + fileName)));
}

void Tviewmodeform::RzBitBtn1Click() {
    // Resetting goes back to bank.html, both as the base for later saves and as the preview; the
    // controls take the stored style file.
    base_ = "bank.html";
    showInPreview("bank.html");
    setStyle(readTemplateStyleFile());
}

void Tviewmodeform::RzBitBtn2Click() {
    // Defaults set both the base and the style, then preview at once through temp.html. bank.html
    // is left untouched until saving.
    DefaultTemplate d = defaultTemplate();
    base_ = d.baseName;
    setStyle(d.style);
    RzBitBtn3Click();
}

void Tviewmodeform::RzBitBtn3Click() { savehtml("temp.html"); }

void Tviewmodeform::RzBitBtn4Click() {
    // Writes bank.html, the file readingUrl loads for reading, then closes the dialog with accept.
    savehtml("bank.html");
    accept();
}

void Tviewmodeform::savehtml(const std::string& fileName) {
    // The file is written from the controls' current style on top of base_, then loaded into the
    // preview.
    lumo::savehtml(style(), fileName, base_);
    showInPreview(fileName);
}

void Tviewmodeform::viewmodeDocumentComplete(const QUrl&) {
    if (!viewmode_) return;
    // The border is set to none only once the document has finished loading.
    if (viewmode_->ReadyState() == 4) viewmode_->setBodyBorderNone();
    QPointer<Tviewmodeform> self(this);
    // The body is taken out first, so a failed step leaves an empty preview rather than the raw
    // markers.
    viewmode_->takeBody([self](bool ok, const QString& body) {
        if (!ok || !self) return;
        QString html = body;
        // Every [[title]] and [[content]] marker gets the same fixed verse, its lines split by
        // <br/>.
        html.replace(QLatin1String("[[title]]"), QStringLiteral("标题：误佳期"));
        html.replace(
            QLatin1String("[[content]]"),
            QStringLiteral("正文：<br/>千金难求珍<br/>宝家和易得欢笑<br/>人生自是有情痴<br/>"
                           "原做双飞鸟<br/><br/>情两难分付<br/>是一丝烦恼<br/>蓦然回首神仙地<br/>"
                           "还道人间好"));
        // previewFilled fires only when the write reached the same document and the dialog still
        // exists.
        self->viewmode_->writeBody(html, [self](bool written) {
            if (written && self) emit self->previewFilled();
        });
    });
}

}  // namespace lumo::ui
