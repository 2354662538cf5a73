// skinshot: a picture of the main window wearing a skin, without a library or a service:
// the window's frame with a few demo novels on the bookshelf and a chapter in the reading
// pane, see-through areas showing a desktop colour. Makes the skins' preview pictures.
// Usage: skinshot SKIN OUT.png [--size WxH] [--preview WxH] [--backdrop PIXELS]
//        skinshot SKIN --live [--size WxH] [--service URL] [--manager [more]] [--install-all]
//                 [--grab OUT.png --after MS]
// --live keeps the window open on the screen, movable and sizable through its frame, with the
// skin manager on "皮肤切换" (--manager opens it at once); --grab saves the screen after MS.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "appearance/ui/mainskin.h"
#include "appearance/ui/skinregions.h"
#include "appearance/ui/tshapform.h"
#include "appearance/ui/tskinform.h"
#include "appearance/ui/windowframe.h"
#include "base/gbk.h"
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
        std::fprintf(
            stderr,
            "usage: skinshot SKIN OUT.png [--size WxH] [--preview WxH] [--backdrop PIXELS]\n"
            "       skinshot SKIN --live [--size WxH] [--service URL] [--manager]"
            " [--grab OUT.png --after MS]\n");
        return 2;
    }
    const bool live = args[2] == QLatin1String("--live");
    QSize size(1000, 680), preview;
    QString service, grab;
    int after = 3000, pad = 0;
    for (int i = 3; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--size")) size = sizeArg(next, size);
        if (args[i] == QLatin1String("--preview")) preview = sizeArg(next, QSize());
        if (args[i] == QLatin1String("--service")) service = next;
        if (args[i] == QLatin1String("--grab")) grab = next;
        if (args[i] == QLatin1String("--after")) after = next.toInt();
        if (args[i] == QLatin1String("--backdrop")) pad = std::clamp(next.toInt(), 0, 400);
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
    r.lines = {form.findChild<QWidget*>(QStringLiteral("topline")),
               form.findChild<QWidget*>(QStringLiteral("botline"))};
    for (const char* t : {"topbp1", "topbp2", "topbp3", "topbp4"})
        r.tabs << form.button(QString::fromLatin1(t));
    ui::MainSkin skin(settings, r);
    // The frame's size: the window adds the skin's margins.
    settings.put(set::width, std::to_string(size.width()));
    settings.put(set::height, std::to_string(size.height()));
    if (!live) skin.workArea = [] { return QRect(0, 0, 4000, 3000); };
    form.show();
    skin.useskin(true);
    app.processEvents();
    if (live) {
        // The skin manager's page and icon, from the build's program folder.
        const QString shipped = QCoreApplication::applicationDirPath() + "/../program/skins/";
        for (const char* f : {"skin.html", "del.gif"})
            QFile::copy(shipped + f, dir.path() + "/skins/" + f);
        r.grip = form.findChild<QWidget*>(QStringLiteral("Image1"));
        settings.setready = true;
        ui::Tshapform shape;
        ui::WindowFrame frame(settings, skin, shape);
        ui::Tskinform manager(settings, service.toStdString(), &form);
        manager.useskin = [&skin] { skin.useskin(false); };
        QObject::connect(form.button(QStringLiteral("RzToolButton6")), &QToolButton::clicked,
                         &manager, [&manager] { manager.exec(); });
        QObject::connect(form.button(QStringLiteral("closeb")), &QToolButton::clicked, &app,
                         &QApplication::quit);
        QObject::connect(&form, &ui::Tmainform::dragAreaPressed, &frame,
                         [&frame](QWidget*, QPoint pos) { frame.beginmove(pos); });
        // --install-all: the manager downloads the service's three skins one after the other,
        // as clicks on "更多皮肤" would, and uses the last.
        auto queue = std::make_shared<QStringList>();
        if (args.contains(QLatin1String("--install-all")))
            *queue = {"light|晴空", "dark|夜幕", "ink|水墨"};
        auto next = [&manager, queue, service] {
            if (queue->isEmpty()) return;
            const QStringList s = queue->takeFirst().split('|');
            const std::string base = service.toStdString() + "files/skins/" + s[0].toStdString();
            manager.dskin(utf8ToGbk(s[1].toStdString()), s[0].toStdString() + ".skn", base + ".png",
                          base + ".skn");
        };
        QObject::connect(&manager, &ui::Tskinform::downloadFinished, &manager, next);
        QTimer::singleShot(0, &manager, next);
        const int page = args.indexOf(QLatin1String("--manager"));
        if (page > 0)
            QTimer::singleShot(0, &manager, [&manager, more = args.value(page + 1) == "more"] {
                manager.open();
                if (more) manager.RzPageControl1()->setCurrentIndex(1);
            });
        if (!grab.isEmpty())
            QTimer::singleShot(after, &app, [&, grab] {
                // The windows as the screen shows them, over a desktop-like backdrop.
                const QRect area = form.geometry().adjusted(-pad, -pad, pad, pad);
                QImage out(area.size(), QImage::Format_ARGB32);
                QPainter p(&out);
                QLinearGradient desktop(0, 0, out.width(), out.height());
                desktop.setColorAt(0, QColor(0x4b, 0x6a, 0x8c));
                desktop.setColorAt(1, QColor(0x2a, 0x3a, 0x52));
                p.fillRect(out.rect(), desktop);
                p.translate(-area.topLeft());
                p.save();
                p.translate(form.pos());
                if (!form.mask().isEmpty()) p.setClipRegion(form.mask());
                p.drawPixmap(0, 0, form.grab());
                p.restore();
                if (manager.isVisible()) p.drawPixmap(manager.pos(), manager.grab());
                p.end();
                out.save(grab);
                app.quit();
            });
        return app.exec();
    }

    QImage shot = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // See-through pixels show the desktop: a plain colour, or with --backdrop a desktop-like
    // gradient that far around the window.
    const QRegion mask = form.mask();
    QImage out(shot.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32);
    {
        QPainter p(&out);
        QLinearGradient desktop(0, 0, out.width(), out.height());
        desktop.setColorAt(0, pad ? QColor(0x4b, 0x6a, 0x8c) : QColor(0x5d, 0x6d, 0x7e));
        desktop.setColorAt(1, pad ? QColor(0x2a, 0x3a, 0x52) : QColor(0x5d, 0x6d, 0x7e));
        p.fillRect(out.rect(), desktop);
        p.translate(pad, pad);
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
