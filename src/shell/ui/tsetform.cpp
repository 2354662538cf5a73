/*
 * Tsetform is a modal options dialog with six tabbed pages; the list on the left and the stacked
 * pages share row indices. Controls go into arrays indexed by set:: constants (checks_, colors_)
 * or by hotkey slot 0..2, and values move as a SetformValues snapshot: shown() reads the controls,
 * showValues() writes them. showset() fills that snapshot from Settings and opens the dialog, and
 * "确认" saves it back and writes the settings. The caption preview and the three hotkey edits work
 * through eventFilter, and the proxy test runs as a job whose result is posted back to the dialog.
 */
#include "shell/ui/tsetform.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/gbk.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "voice/speechengine.h"
#include "voice/ui/captionlabel.h"

namespace lumo::ui {
namespace {

// Settings strings are GBK bytes, and the UI works in QString, so every text crossing between them
// goes through UTF-8 in these two helpers.
QString fromGbk(const std::string& s) { return QString::fromStdString(gbkToUtf8(s)); }
std::string toGbk(const QString& s) { return utf8ToGbk(s.toStdString()); }

// Only red, green and blue cross; the QColor gets full opacity, and any alpha of a picked colour
// is dropped on the way back.
QColor toQColor(Color c) { return QColor(int(red(c)), int(green(c)), int(blue(c))); }
Color fromQColor(const QColor& c) {
    return rgb(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

// The fallback voice list is the installed voice names in engine order; each name's position
// becomes its combo item data and the saved voicechoise.
QStringList espeakVoices() {
    QStringList names;
    for (const VoiceInfo& v : SpeechEngine::installedVoices())
        names << QString::fromStdString(v.name);
    return names;
}

// The key code of the settings' key text format for a key of the keyboard, or 0. Shifted
// digits arrive as their symbols (US layout); keypad digits are other keys.
int keyCode(const QKeyEvent& e) {
    const int k = e.key();
    // Letters and function keys map by offset, e.g. Key_C is two past Key_A, giving KeyA + 2, and
    // F5 gives KeyF1 + 4.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return KeyA + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return KeyF1 + (k - Qt::Key_F1);
    // The keypad test comes after letters and F keys, so it rejects only keypad digits and
    // symbols.
    if (e.modifiers() & Qt::KeypadModifier) return 0;
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return Key0 + (k - Qt::Key_0);
    // Each symbol's position is the digit it shifts: ')' sits at 0 for digit 0, so Shift+3
    // arriving as '#' (index 3) gives Key0 + 3.
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    // QChar(k) is only built for ASCII codes; any other key returns 0.
    const int at = k < 0x80 ? shifted.indexOf(QChar(k)) : -1;
    return at >= 0 ? Key0 + at : 0;
}

// The combo index is saved as shadetype, and paintDemo casts indices 0..5 straight to ShadeType,
// so this order is that mapping.
const char* const kShadeTypes[] = {"从左到右渐变", "从右到左渐变", "从上到下渐变",
                                   "从下到上渐变", "从中间到左右", "从中间到上下"};

QLabel* label(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace

// An empty voiceList falls back to espeakVoices. The pages are added in the same order as the tab
// names, because both are addressed by the same index.
Tsetform::Tsetform(Settings& settings, std::function<QStringList()> voiceList, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      voiceList_(voiceList ? std::move(voiceList) : std::function<QStringList()>(espeakVoices)) {
    // Kept for proxytestClick, which hands it to each ProxyTestJob.
    testPage = proxyTestPage();
    setObjectName(QStringLiteral("Tsetform"));
    setWindowTitle(QStringLiteral("选项配置"));
    setModal(true);

    tabs_ = new QListWidget(this);
    tabs_->setObjectName(QStringLiteral("pagetabs"));
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pagecontrol"));
    const QString names[] = {QStringLiteral("基础"), QStringLiteral("热键"),
                             QStringLiteral("阅读"), QStringLiteral("朗读"),
                             QStringLiteral("字幕"), QStringLiteral("代理")};
    // Row n of the list and page n of the stack are the same page; the currentRowChanged
    // connection below keeps them in step.
    for (const QString& n : names) tabs_->addItem(n);
    pages_->addWidget(basicPage());
    pages_->addWidget(keysPage());
    pages_->addWidget(readingPage());
    pages_->addWidget(voicePage());
    pages_->addWidget(captionPage());
    pages_->addWidget(proxyPage());
    // The list is as wide as its widest caption plus its frame on both sides and 16 spare pixels.
    tabs_->setFixedWidth(tabs_->sizeHintForColumn(0) + 2 * tabs_->frameWidth() + 16);
    connect(tabs_, &QListWidget::currentRowChanged, pages_, &QStackedWidget::setCurrentIndex);

    // Both buttons must exist before the autoDefault loop below, which reaches only buttons
    // already created, including those on the pages.
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("RzBitBtn1"));
    auto* reset = new QPushButton(QStringLiteral("重置"), this);
    reset->setObjectName(QStringLiteral("RzBitBtn2"));
    // Enter in an edit must not save behind the user's back.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &Tsetform::RzBitBtn1Click);
    connect(reset, &QPushButton::clicked, this, &Tsetform::RzBitBtn2Click);

    auto* body = new QHBoxLayout;
    body->addWidget(tabs_);
    body->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(reset);
    auto* v = new QVBoxLayout(this);
    v->addLayout(body, 1);
    v->addLayout(buttons);

    // The swatches get the default colours now, after the pages built their buttons, because
    // setColor ignores an index without a button.
    const SetformValues initial;
    setColor(set::captioncolor, toQColor(initial.captioncolor));
    setColor(set::shadecolor, toQColor(initial.shadecolor));
    setColor(set::backcolor, toQColor(initial.backcolor));
    setColor(set::shadowcolor, toQColor(initial.shadowcolor));
    // The dialog opens on the basic page until showset(page) picks another.
    setPage(Basic);
    // Filled once now: the fonts and the voices.
    voicerebClick();
    // The window starts at least 385 by 293, or larger if the layout needs it.
    resize(sizeHint().expandedTo(QSize(385, 293)));
}

Tsetform::~Tsetform() = default;

// Registers the box in checks_ under its set:: index; check(), shown() and showValues() find it
// there.
QCheckBox* Tsetform::newCheck(int index, const char* name, const QString& text) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::fromUtf8(name));
    checks_[static_cast<size_t>(index)] = c;
    return c;
}

// The colour button stores itself in colors_. A click offers the current colour to chooseColor
// when that hook is set, otherwise to QColorDialog; an invalid result, as from a cancelled dialog,
// keeps the old colour.
QToolButton* Tsetform::newColor(int index, const char* name) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromUtf8(name));
    b->setIconSize(QSize(32, 14));
    colors_[static_cast<size_t>(index)] = b;
    connect(b, &QToolButton::clicked, this, [this, index] {
        const QColor now = color(index);
        const QColor picked = chooseColor ? chooseColor(now) : QColorDialog::getColor(now, this);
        if (picked.isValid()) setColor(index, picked);
    });
    return b;
}

QWidget* Tsetform::basicPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(newCheck(set::autostart, "autostart", QStringLiteral("开机启动程序")));
    v->addWidget(newCheck(set::autodbook, "closequit", QStringLiteral("启动时更新全部小说")));
    v->addWidget(newCheck(set::closehide, "toolbar", QStringLiteral("关闭时隐藏到托盘")));
    v->addWidget(newCheck(set::closenoqr, "tooltxt", QStringLiteral("关闭时不再提示")));
    v->addWidget(newCheck(set::autoup, "autoup", QStringLiteral("启动时检测更新")));
    // Adds a spin box with its caption, then a greyed remark line below when one is given.
    auto spinRow = [&](QSpinBox*& spin, const char* name, int lo, int hi, const QString& text,
                       const QString& remark) {
        spin = new QSpinBox(page);
        spin->setObjectName(QString::fromUtf8(name));
        spin->setRange(lo, hi);
        auto* h = new QHBoxLayout;
        h->addWidget(spin);
        h->addWidget(label(text, page), 1);
        v->addLayout(h);
        if (remark.isEmpty()) return;
        auto* r = label(remark, page);
        r->setEnabled(false);  // a remark, greyed
        v->addWidget(r);
    };
    spinRow(sscount_, "sscount", 1, 10, QStringLiteral("搜索并发进程数"),
            QStringLiteral("适量即可，当网速有限时，过多的线程反而会\n降低搜索效率。"));
    spinRow(ssout_, "ssout", 1, 30, QStringLiteral("搜索响应超时设置（秒）"),
            QStringLiteral("缩短响应时间可以提高搜索效率，但也可能让\n你错过一些搜索结果。"));
    spinRow(connections_, "connections", 1, 16, QStringLiteral("更新时同一网站并发连接数"), {});
    v->addStretch(1);
    return page;
}

// Builds one group per hotkey slot (0 show, 1 caption, 2 boss key). The radio names come from the
// edit name minus its last character, e.g. "showkeyv" gives "showkeydef" and "showkeycustom".
QWidget* Tsetform::keysPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    const char* titles[] = {"呼出热键", "字幕热键", "老板键"};
    const char* defaults[] = {"默认 ALT+B", "默认 ALT+C", "默认 ALT+X"};
    const char* edits[] = {"showkeyv", "capkeyv", "bosskeyv"};
    for (int k = 0; k < 3; ++k) {
        auto* box = new QGroupBox(QString::fromUtf8(titles[k]), page);
        auto* h = new QHBoxLayout(box);
        auto* def = new QRadioButton(QString::fromUtf8(defaults[k]), box);
        def->setObjectName(QString::fromUtf8(edits[k]).chopped(1) + QStringLiteral("def"));
        auto* custom = new QRadioButton(QStringLiteral("自定义"), box);
        custom->setObjectName(QString::fromUtf8(edits[k]).chopped(1) + QStringLiteral("custom"));
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromUtf8(edits[k]));
        // Keys make the text; no character, input method or shortcut gets in.
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        // The dialog's eventFilter turns key presses in this edit into key text through keyPress.
        edit->installEventFilter(this);
        edit->setEnabled(false);
        // The edit is usable only while "自定义" is checked; it starts disabled because the default
        // radio is checked.
        connect(custom, &QRadioButton::toggled, edit, &QLineEdit::setEnabled);
        def->setChecked(true);
        h->addWidget(def);
        h->addWidget(custom);
        h->addWidget(edit, 1);
        v->addWidget(box);
        keyEdits_[static_cast<size_t>(k)] = edit;
        defaultKeys_[static_cast<size_t>(k)] = def;
        customKeys_[static_cast<size_t>(k)] = custom;
    }
    v->addWidget(newCheck(set::bossstop, "bossstop", QStringLiteral("隐藏的同时停止朗读")));
    v->addStretch(1);
    return page;
}

QWidget* Tsetform::readingPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(newCheck(set::automark, "automark", QStringLiteral("阅读时自动规整")));
    // The button only emits viewmodeRequested; the template editor opens wherever that signal is
    // handled.
    auto* b = new QPushButton(QStringLiteral("阅读模板配置"), page);
    b->setObjectName(QStringLiteral("viewmodeb"));
    connect(b, &QPushButton::clicked, this, &Tsetform::viewmodeRequested);
    auto* h = new QHBoxLayout;
    h->addWidget(b);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    return page;
}

QWidget* Tsetform::voicePage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(label(QStringLiteral("语音选择："), page));
    voicecom_ = new QComboBox(page);
    voicecom_->setObjectName(QStringLiteral("voicecom"));
    voicecom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    voicecom_->setMinimumContentsLength(16);
    auto* reb = new QPushButton(QStringLiteral("刷新"), page);
    reb->setObjectName(QStringLiteral("voicereb"));
    connect(reb, &QPushButton::clicked, this, &Tsetform::voicerebClick);
    auto* h = new QHBoxLayout;
    h->addWidget(voicecom_, 1);
    h->addWidget(reb);
    v->addLayout(h);
    v->addWidget(label(QStringLiteral("朗读速度："), page));
    voicerate_ = new QSlider(Qt::Horizontal, page);
    voicerate_->setObjectName(QStringLiteral("voicerate"));
    // Speed runs from -10 to 10, and the number label beside it follows the slider.
    voicerate_->setRange(-10, 10);
    voicerate_->setTickPosition(QSlider::TicksBelow);
    voicerateNumber_ = label(QStringLiteral("0"), page);
    voicerateNumber_->setObjectName(QStringLiteral("voiceratev"));
    // The label is wide enough for "-10", the widest value, so it does not jump as the number
    // changes.
    voicerateNumber_->setMinimumWidth(voicerateNumber_->fontMetrics().horizontalAdvance("-10") + 4);
    connect(voicerate_, &QSlider::valueChanged, voicerateNumber_,
            [this](int n) { voicerateNumber_->setText(QString::number(n)); });
    auto* r = new QHBoxLayout;
    r->addWidget(voicerate_, 1);
    r->addWidget(voicerateNumber_);
    v->addLayout(r);
    v->addWidget(newCheck(set::voiceread, "voiceread", QStringLiteral("同步阅读状态")));
    v->addWidget(newCheck(set::autonext, "autonext", QStringLiteral("读完自动进入下一章")));
    auto* help = new QPushButton(QStringLiteral("如何中文朗读？"), page);
    help->setObjectName(QStringLiteral("voicehelpb"));
    connect(help, &QPushButton::clicked, this, &Tsetform::voiceHelpRequested);
    auto* hh = new QHBoxLayout;
    hh->addWidget(help);
    hh->addStretch(1);
    v->addLayout(hh);
    v->addStretch(1);
    return page;
}

QWidget* Tsetform::captionPage() {
    auto* page = new QWidget;
    // A four-column grid; columns 1 and 3 take the spare width, and row 6 holds the preview.
    auto* g = new QGridLayout(page);
    g->addWidget(newCheck(set::showcaption, "showcaption", QStringLiteral("显示字幕")), 0, 0, 1, 2);
    g->addWidget(newCheck(set::lockcap, "captionlock", QStringLiteral("锁定字幕")), 0, 2, 1, 2);

    g->addWidget(label(QStringLiteral("字体："), page), 1, 0);
    fontcom_ = new QComboBox(page);
    fontcom_->setObjectName(QStringLiteral("fontcom"));
    fontcom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontcom_->setMinimumContentsLength(10);
    for (const QString& f : QFontDatabase::families())
        if (!f.startsWith(QLatin1Char('@'))) fontcom_->addItem(f);
    g->addWidget(fontcom_, 1, 1, 1, 3);

    g->addWidget(label(QStringLiteral("大小："), page), 2, 0);
    captionsize_ = new QSpinBox(page);
    captionsize_->setObjectName(QStringLiteral("captionsize"));
    // Zero is allowed here; setdem raises it to one point for the preview.
    captionsize_->setRange(0, 100);
    g->addWidget(captionsize_, 2, 1);
    g->addWidget(label(QStringLiteral("颜色："), page), 2, 2);
    g->addWidget(newColor(set::captioncolor, "captioncolor"), 2, 3);

    g->addWidget(newCheck(set::captionbold, "captionbold", QStringLiteral("粗体")), 3, 0, 1, 2);
    QCheckBox* vertical = newCheck(set::vertical, "vertical", QStringLiteral("竖向"));
    // The vertical box stays hidden, but shown(), showValues() and the preview still read and set
    // it.
    vertical->setVisible(false);
    g->addWidget(vertical, 3, 2);

    g->addWidget(newCheck(set::showshade, "showshade", QStringLiteral("渐变：")), 4, 0);
    g->addWidget(newColor(set::shadecolor, "shadecolor"), 4, 1);
    shadetype_ = new QComboBox(page);
    shadetype_->setObjectName(QStringLiteral("shadetype"));
    for (const char* t : kShadeTypes) shadetype_->addItem(QString::fromUtf8(t));
    g->addWidget(shadetype_, 4, 2, 1, 2);

    g->addWidget(newCheck(set::captionback, "showback", QStringLiteral("背景：")), 5, 0);
    g->addWidget(newColor(set::backcolor, "backcolor"), 5, 1);
    g->addWidget(newCheck(set::showshadow, "showshadow", QStringLiteral("阴影：")), 5, 2);
    g->addWidget(newColor(set::shadowcolor, "shadowcolor"), 5, 3);

    // The preview: unrotated at the left, or turned a quarter down the right side.
    capdemArea_ = new QWidget(page);
    capdemArea_->setMinimumHeight(56);
    capdem_ = new QWidget(capdemArea_);
    capdem_->setObjectName(QStringLiteral("capdem"));
    // The preview has no paint code of its own; eventFilter paints it through paintDemo.
    capdem_->installEventFilter(this);
    g->addWidget(capdemArea_, 6, 0, 1, 4);
    g->setRowStretch(6, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    // Every option that changes the caption's look re-runs setdem; colours reach it through
    // setColor.
    for (int i : {set::showcaption, set::lockcap, set::captionbold, set::vertical, set::showshade,
                  set::captionback, set::showshadow})
        connect(checks_[static_cast<size_t>(i)], &QCheckBox::toggled, this, &Tsetform::setdem);
    connect(fontcom_, &QComboBox::currentIndexChanged, this, &Tsetform::setdem);
    connect(shadetype_, &QComboBox::currentIndexChanged, this, &Tsetform::setdem);
    connect(captionsize_, &QSpinBox::valueChanged, this, &Tsetform::setdem);
    return page;
}

QWidget* Tsetform::proxyPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(newCheck(set::useproxy, "useproxy", QStringLiteral("启用代理")));
    auto* f = new QFormLayout;
    proxytype_ = new QComboBox(page);
    proxytype_->setObjectName(QStringLiteral("proxytype"));
    // Index 0 is SOCKS5 and index 1 HTTP; proxytestClick relies on this order.
    proxytype_->addItem(QStringLiteral("SOCKS5代理"));
    proxytype_->addItem(QStringLiteral("HTTP代理"));
    f->addRow(QStringLiteral("类型："), proxytype_);
    auto edit = [&](QLineEdit*& e, const char* name, const QString& text) {
        e = new QLineEdit(page);
        e->setObjectName(QString::fromUtf8(name));
        f->addRow(text, e);
    };
    edit(proxyserver_, "proxyserver", QStringLiteral("服务器："));
    edit(proxyport_, "proxyport", QStringLiteral("端口："));
    edit(proxyuser_, "proxyuser", QStringLiteral("用户名："));
    edit(proxypass_, "proxypass", QStringLiteral("密码："));
    proxypass_->setEchoMode(QLineEdit::Password);
    v->addLayout(f);
    proxytestb_ = new QPushButton(QStringLiteral("测试代理"), page);
    proxytestb_->setObjectName(QStringLiteral("proxytestb"));
    connect(proxytestb_, &QPushButton::clicked, this, &Tsetform::proxytestClick);
    auto* h = new QHBoxLayout;
    h->addWidget(proxytestb_);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    return page;
}

void Tsetform::setPage(int page) {
    // Out-of-range pages are ignored; otherwise the list row and the stack are set together.
    if (page < 0 || page >= PageCount) return;
    tabs_->setCurrentRow(page);
    pages_->setCurrentIndex(page);
}

int Tsetform::page() const { return pages_->currentIndex(); }

QCheckBox* Tsetform::check(int index) const {
    // Any index outside 0..set::count gives nullptr.
    return index >= 0 && index < set::count ? checks_[static_cast<size_t>(index)] : nullptr;
}

QLineEdit* Tsetform::keyEdit(int k) const {
    return k >= 0 && k < 3 ? keyEdits_[static_cast<size_t>(k)] : nullptr;
}
QRadioButton* Tsetform::customKey(int k) const {
    return k >= 0 && k < 3 ? customKeys_[static_cast<size_t>(k)] : nullptr;
}
QRadioButton* Tsetform::defaultKey(int k) const {
    return k >= 0 && k < 3 ? defaultKeys_[static_cast<size_t>(k)] : nullptr;
}

QColor Tsetform::color(int index) const {
    return index >= 0 && index < set::count ? colorValues_[static_cast<size_t>(index)] : QColor();
}

// Only indices that have a colour button store a colour. The 32 by 14 swatch matches the button's
// icon size, and setdem keeps the preview in step.
void Tsetform::setColor(int index, const QColor& c) {
    if (index < 0 || index >= set::count || !colors_[static_cast<size_t>(index)]) return;
    colorValues_[static_cast<size_t>(index)] = c;
    QPixmap swatch(32, 14);
    swatch.fill(c);
    colors_[static_cast<size_t>(index)]->setIcon(QIcon(swatch));
    setdem();
}

// Reads every control into a fresh snapshot, turning texts into GBK. Each hotkey pairs whether
// "自定义" is checked with the edit's text.
SetformValues Tsetform::shown() const {
    SetformValues v;
    for (int i : checkIndices()) v.checks[static_cast<size_t>(i)] = check(i)->isChecked();
    for (int k = 0; k < 3; ++k)
        v.hotkeys[static_cast<size_t>(k)] = {customKey(k)->isChecked(), toGbk(keyEdit(k)->text())};
    v.sscount = sscount_->value();
    v.ssout = ssout_->value();
    v.connections = connections_->value();
    v.captionsize = captionsize_->value();
    v.voicerate = voicerate_->value();
    v.voicechoise = voicecom_->currentIndex();
    v.shadetype = shadetype_->currentIndex();
    v.proxytype = proxytype_->currentIndex();
    v.captioncolor = fromQColor(color(set::captioncolor));
    v.shadecolor = fromQColor(color(set::shadecolor));
    v.backcolor = fromQColor(color(set::backcolor));
    v.shadowcolor = fromQColor(color(set::shadowcolor));
    v.captionfont = toGbk(fontcom_->currentText());
    v.proxyserver = toGbk(proxyserver_->text());
    v.proxyport = toGbk(proxyport_->text());
    v.proxyuser = toGbk(proxyuser_->text());
    v.proxypass = toGbk(proxypass_->text());
    return v;
}

// Writes a snapshot into the controls. Checking one radio clears the other in its group box, and
// the toggled connection then enables or disables the edit.
void Tsetform::showValues(const SetformValues& v) {
    for (int i : checkIndices()) check(i)->setChecked(v.checks[static_cast<size_t>(i)]);
    for (int k = 0; k < 3; ++k) {
        const SetformValues::Hotkey& h = v.hotkeys[static_cast<size_t>(k)];
        (h.custom ? customKey(k) : defaultKey(k))->setChecked(true);
        keyEdit(k)->setText(fromGbk(h.edit));
    }
    sscount_->setValue(v.sscount);
    ssout_->setValue(v.ssout);
    connections_->setValue(v.connections);
    captionsize_->setValue(v.captionsize);
    voicerate_->setValue(v.voicerate);
    // Set directly because setValue emits no valueChanged when the slider already holds that
    // value.
    voicerateNumber_->setText(QString::number(v.voicerate));
    voicecom_->setCurrentIndex(v.voicechoise);
    shadetype_->setCurrentIndex(v.shadetype);
    proxytype_->setCurrentIndex(v.proxytype);
    setColor(set::captioncolor, toQColor(v.captioncolor));
    setColor(set::shadecolor, toQColor(v.shadecolor));
    setColor(set::backcolor, toQColor(v.backcolor));
    setColor(set::shadowcolor, toQColor(v.shadowcolor));
    selectFont(fromGbk(v.captionfont));
    proxyserver_->setText(fromGbk(v.proxyserver));
    proxyport_->setText(fromGbk(v.proxyport));
    proxyuser_->setText(fromGbk(v.proxyuser));
    proxypass_->setText(fromGbk(v.proxypass));
}

// Selects the family by exact match. An unknown non-empty family is inserted at the top and
// chosen; an empty one leaves the index at -1 and no font selected.
void Tsetform::selectFont(const QString& family) {
    int at = fontcom_->findText(family, Qt::MatchExactly);
    // A font this machine lacks stays the setting: saving must not turn it into another one.
    if (at < 0 && !family.isEmpty()) {
        fontcom_->insertItem(0, family);
        at = 0;
    }
    fontcom_->setCurrentIndex(at);
}

void Tsetform::showset(int page) {
    setPage(page);
    showset();
}

void Tsetform::showset() {
    // Starting from what the controls show keeps each one whose setting is no number.
    SetformValues v = shown();
    // The voice count goes with the settings so the stored choice can be matched against the
    // combo's items.
    v.showset(settings_, voicecom_->count());
    showValues(v);
    setdem();
    // When the dialog is already open (as after "重置") it is only refilled, not run again.
    // execHook, when set, stands in for exec().
    if (isVisible()) return;
    if (execHook)
        execHook(*this);
    else
        exec();
}

// The snapshot is saved into settings_ before the signals, so their handlers already read the new
// values; the settings are then written and the dialog closes.
void Tsetform::RzBitBtn1Click() {
    shown().save(settings_);
    emit usesetx();
    emit setcaption();
    emit closeset();
    settings_.writeset();
    accept();
}

// Discards unsaved edits by reloading from settings; the dialog is visible, so showset does not
// exec again.
void Tsetform::RzBitBtn2Click() { showset(); }

// Refills the voices, each with its position as item data, and selects the first; an empty list
// leaves the combo empty at index -1.
void Tsetform::voicerebClick() {
    voicecom_->clear();
    const QStringList voices = voiceList_();
    for (int i = 0; i < voices.size(); ++i) voicecom_->addItem(voices[i], i);
    if (voicecom_->count() > 0) voicecom_->setCurrentIndex(0);
}

void Tsetform::setdem() {
    // Does nothing until the preview widget exists.
    if (!capdem_) return;
    Demo d;
    d.font = QFont(fontcom_->currentText());
    d.font.setPointSize(std::max(1, captionsize_->value()));
    d.font.setBold(check(set::captionbold)->isChecked());
    d.color = color(set::captioncolor);
    d.shade = check(set::showshade)->isChecked();
    d.shadecolor = color(set::shadecolor);
    d.shadetype = std::max(0, shadetype_->currentIndex());
    d.back = check(set::captionback)->isChecked();
    d.backcolor = color(set::backcolor);
    d.shadow = check(set::showshadow)->isChecked();
    d.shadowcolor = color(set::shadowcolor);
    d.vertical = check(set::vertical)->isChecked();
    demo_ = d;
    // The preview's unrotated size is the text width plus the shadow offset and 4, and the line
    // height plus the shadow offset.
    const QFontMetrics fm(d.font);
    const QString text = QStringLiteral("朗读字幕");
    const QSize along(fm.horizontalAdvance(text) + CaptionLabel::kShadowOffset + 4,
                      fm.height() + CaptionLabel::kShadowOffset);
    // Vertical swaps the two sides and sits 8 pixels in from the area's right edge, at x 0 when
    // the area is too narrow; horizontal sits at (16, 8).
    if (d.vertical)
        capdem_->setGeometry(std::max(0, capdemArea_->width() - along.height() - 8), 8,
                             along.height(), along.width());
    else
        capdem_->setGeometry(16, 8, along.width(), along.height());
    // The area grows to the preview's height plus 16, e.g. a text 80 wide with offset 2 gives a
    // vertical preview 86 high and an area at least 102 high.
    capdemArea_->setMinimumHeight((d.vertical ? along.width() : along.height()) + 16);
    capdem_->update();
}

// Called only from eventFilter during the preview's own paint event, the one place a QPainter on
// that widget is valid. The shade type is clamped to the six known kinds.
void Tsetform::paintDemo() {
    QPainter p(capdem_);
    CaptionLabel::Look look;
    look.font = demo_.font;
    look.color = demo_.color;
    look.shade = demo_.shade;
    look.shadecolor = demo_.shadecolor;
    look.shadetype = static_cast<ShadeType>(std::clamp(demo_.shadetype, 0, 5));
    look.back = demo_.back;
    look.backcolor = demo_.backcolor;
    look.shadow = demo_.shadow;
    look.shadowcolor = demo_.shadowcolor;
    QRect r = capdem_->rect();
    if (demo_.vertical) {
        // Turned a quarter clockwise: the line runs down the preview.
        p.translate(r.width(), 0);
        p.rotate(90);
        r = QRect(0, 0, r.height(), r.width());
    }
    CaptionLabel::paint(p, r, look, QStringLiteral("朗读字幕"));
}

bool Tsetform::eventFilter(QObject* watched, QEvent* event) {
    // The preview's paint is consumed here; for the key edits, shortcut overrides and key presses
    // are taken, and everything else goes on to QDialog.
    if (watched == capdem_ && event->type() == QEvent::Paint) {
        paintDemo();
        return true;
    }
    for (QLineEdit* edit : keyEdits_) {
        if (watched != edit) continue;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // Alt+B and the like belong to the edit, not to a shortcut
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Tab still moves the focus on.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            keyPress(edit, key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Each press replaces the whole text, built from the held modifiers and the key's code (0 for a
// key without one), so a pressed Alt shows first and Alt+B replaces it.
void Tsetform::keyPress(QLineEdit* edit, QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const int k = event->key();
    // A modifier's own press may not carry its flag yet.
    const bool shift = (m & Qt::ShiftModifier) || k == Qt::Key_Shift;
    const bool ctrl = (m & Qt::ControlModifier) || k == Qt::Key_Control;
    const bool alt = (m & Qt::AltModifier) || k == Qt::Key_Alt;
    edit->setText(QString::fromStdString(capturedKeyText(shift, ctrl, alt, keyCode(*event))));
}

void Tsetform::proxytestClick() {
    if (proxyJob_) return;  // one test at a time
    // The first field is always "1", whatever useproxy shows; the second is "1" for HTTP (index 1)
    // and "0" for SOCKS5.
    ProxyConfig proxy{"1",
                      proxytype_->currentIndex() == 1 ? "1" : "0",
                      toGbk(proxyserver_->text()),
                      toGbk(proxyport_->text()),
                      toGbk(proxyuser_->text()),
                      toGbk(proxypass_->text())};
    proxytestb_->setEnabled(false);
    // The job stays in proxyJob_ until proxyTestDone resets it; until then further clicks return
    // at once and the button stays disabled.
    proxyJob_ = std::make_unique<ProxyTestJob>(proxy, testPage, [this](bool ok) {
        // Posted to this dialog: dropped if it is gone (the job is stopped before that).
        QMetaObject::invokeMethod(
            this, [this, ok] { proxyTestDone(ok); }, Qt::QueuedConnection);
    });
}

void Tsetform::proxyTestDone(bool ok) {
    // Releases the job and re-enables the button first, so a new test can start even if no message
    // is shown.
    proxyJob_.reset();
    proxytestb_->setEnabled(true);
    // Closed meanwhile (perhaps by the boss key): no box pops up on its own.
    if (isVisible()) tsxx(ok ? QStringLiteral("测试成功！") : QStringLiteral("测试失败！"), this);
    // The signal goes out whether or not the dialog is still visible.
    emit proxyTested(ok);
}

}  // namespace lumo::ui
