#pragma once
// A program folder with a skins/ folder and settings, and the real main window frame with its
// skin regions, as the program hands them to the skin.
#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "appearance/skinfile.h"
#include "appearance/ui/mainregions.h"
#include "appearance/ui/mainskin.h"
#include "base/files.h"
#include "base/paths.h"
#include "shell/settings.h"
#include "shell/ui/tmainform.h"

namespace lumo::test {

inline std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct SkinFixture {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ui::Tmainform> window;
    std::unique_ptr<ui::MainSkin> skin;
    int toggles = 0;

    SkinFixture() {
        setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"skins", "config"}) QDir(dir.path()).mkpath(d);
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        settings->setready = true;
        window = std::make_unique<ui::Tmainform>(false);
        skin = std::make_unique<ui::MainSkin>(*settings, regions());
    }
    ~SkinFixture() {
        skin.reset();
        window.reset();
        setProgramFolder("");
    }

    ui::SkinRegions regions() {
        ui::SkinRegions r = ui::mainWindowRegions(*window);
        QToolButton* maxb = window->button(QStringLiteral("maxb"));
        // Maximising as a stand-in: the frame fills the work area, the margins stay.
        r.toggleMaximised = [this, maxb] {
            ++toggles;
            const bool max = ui::Tmainform::imageIndex(maxb) != 5;
            ui::Tmainform::setImageIndex(maxb, max ? 5 : 4);
            if (max) window->setGeometry(QRect(0, 0, 1600, 1000));
        };
        return r;
    }

    // Writes skins/<file> and makes it the skin in use.
    void install(const std::string& file, const std::string& definition,
                 const std::string& pictures = {}) {
        QVERIFY(
            writeFileAtomic(programPath("skins/" + file), skin::writeSkin(definition, pictures)));
        settings->put(set::defaultskin, file);
    }
};

}  // namespace lumo::test
