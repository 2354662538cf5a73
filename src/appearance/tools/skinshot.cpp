// skinshot: a picture of the main window wearing a skin, without a library or a service:
// the window's frame with a few demo novels on the bookshelf and a chapter in the reading
// pane, see-through areas showing a desktop colour. Makes the skins' preview pictures.
// Usage: skinshot SKIN OUT.png [--size WxH] [--preview WxH]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "appearance/ui/mainskin.h"
#include "appearance/ui/skinregions.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "shell/ui/tmainform.h"

using namespace lumo;

namespace {

QSize sizeArg(const QString& text, QSize fallback) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2) return fallback;
    return QSize(parts[0].toInt(), parts[1].toInt());
}

void fillDemo(ui::Tmainform& form) {
    QTreeWidget* tree = form.booktree();
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("我的书架")});
    const char* shelf[][3] = {{"仙侠", "青云志异", "北冥有鱼"},
                              {"都市", "长安夜雨", "不眠书"},
                              {"历史", "大宋提刑录", ""}};
    for (const auto& c : shelf) {
        auto* cat = new QTreeWidgetItem(root, {QString::fromUtf8(c[0])});
        for (int i = 1; i < 3; ++i)
            if (*c[i]) new QTreeWidgetItem(cat, {QString::fromUtf8(c[i]) + QStringLiteral("(3)")});
    }
    tree->expandAll();
    QWidget* page = form.webem();
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xf6, 0xf1, 0xe4));
    page->setPalette(pal);
    auto* v = new QVBoxLayout(page);
    auto* text = new QLabel(
        QStringLiteral("<h3 style='color:#7a3e10'>第一章 夜雨</h3><p style='line-height:180%'>"
                       "长安的雨下了一整夜。檐下的灯笼被风吹得摇摇晃晃，"
                       "照着青石板上一层薄薄的水光。<br>他推开窗，远处的钟楼隐在雾里，"
                       "只露出一角飞檐。</p>"),
        page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    v->addWidget(text);
    v->setContentsMargins(30, 20, 30, 20);
    // The command bar as the bookshelf page shows it.
    for (QToolButton* b : form.topbar()->findChildren<QToolButton*>())
        b->setVisible(b->property("Tag").toInt() % 10000 >= 1000);
    form.button(QStringLiteral("topbp4"))->setText(QStringLiteral("长安夜雨"));
    form.button(QStringLiteral("topbp4"))->show();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: skinshot SKIN OUT.png [--size WxH] [--preview WxH]\n");
        return 2;
    }
    QSize size(1000, 680), preview;
    for (int i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size")) size = sizeArg(args[i + 1], size);
        if (args[i] == QLatin1String("--preview")) preview = sizeArg(args[i + 1], QSize());
    }
    QTemporaryDir dir;
    setProgramFolder(dir.path().toStdString() + "/");
    QDir(dir.path()).mkpath(QStringLiteral("skins"));
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    if (!QFile::copy(args[1], dir.path() + QStringLiteral("/skins/shot.skn"))) {
        std::fprintf(stderr, "skinshot: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    Settings settings(programPath("config/set.ini"));
    settings.newset();
    settings.put(set::defaultskin, "shot.skn");

    ui::Tmainform form(false);
    fillDemo(form);
    ui::SkinRegions r;
    r.window = &form;
    r.mainshap = form.mainshap();
    r.titlel = form.titlel();
    r.skey = form.skey();
    r.textAreas = {form.titlep(), form.barp(), form.topbar(), static_cast<QWidget*>(form.downsb()),
                   form.bottomp()};
    r.lines = {form.findChild<QWidget*>(QStringLiteral("topline"))};
    for (const char* t : {"topbp1", "topbp2", "topbp3", "topbp4"})
        r.tabs << form.button(QString::fromLatin1(t));
    ui::MainSkin skin(settings, r);
    // The frame's size: the window adds the skin's margins.
    settings.put(set::width, std::to_string(size.width()));
    settings.put(set::height, std::to_string(size.height()));
    skin.workArea = [] { return QRect(0, 0, 4000, 3000); };
    form.show();
    skin.useskin(true);
    app.processEvents();

    QImage shot = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // See-through pixels show the desktop: a plain colour here.
    const QRegion mask = form.mask();
    QImage out(shot.size(), QImage::Format_ARGB32);
    out.fill(QColor(0x5d, 0x6d, 0x7e));
    {
        QPainter p(&out);
        if (!mask.isEmpty()) p.setClipRegion(mask);
        p.drawImage(0, 0, shot);
    }
    if (preview.isValid()) out = out.scaled(preview, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!out.save(args[2])) {
        std::fprintf(stderr, "skinshot: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
