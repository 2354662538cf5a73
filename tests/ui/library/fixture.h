/*
 * Sets up each controller test in a temporary program folder holding a copied library file, a
 * config folder and fresh settings. It also builds a bare window with the tree views, menus,
 * buttons and line edit that the controllers look up by object name. Message boxes and modal
 * dialogs go through seams instead of being shown. Boxes records each box and answers
 * confirmations in order, and Fixture::dialog lets a test fill in a dialog and press its buttons.
 * The destructor clears every seam before the objects those seams point to are destroyed.
 */
#pragma once
// A program folder with an empty library, a window holding the widgets the controllers find
// by name, and the boxes and dialogs answered through their seams.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/gbk.h"
#include "base/paths.h"
#include "base/ui/modalseam.h"
#include "library/library.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"

namespace lumo::test {

inline std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

// The boxes seen, as "tsxx:<text>" / "qrxx:<text>"; confirm boxes answer from `answers`
// (true when it runs empty).
struct Boxes {
    QStringList seen;
    std::deque<bool> answers;
    // The answerer holds `this`, so it is only valid while this Boxes lives; ~Fixture clears it
    // before that ends.
    void install() {
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            seen << kind + ":" + message;
            if (answers.empty()) return true;
            bool a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    // Matches the whole "kind:message" entry, not part of one.
    bool saw(const QString& kind, const QString& message) const {
        return seen.contains(kind + ":" + message);
    }
};

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QWidget> window;
    Boxes boxes;
    QTreeWidget* booktree = nullptr;
    QTreeWidget* mululv = nullptr;
    QMenu* bookmenu = nullptr;
    QMenu* zjmenu = nullptr;
    QMenu* glmenu = nullptr;
    // What the modal dialogs do when "shown"; called with the dialog (not shown).
    std::function<void(QDialog&)> dialog;
    int dialogsShown = 0;

    // With openLibrary false the library object exists but no connection is opened.
    explicit Fixture(bool openLibrary = true) {
        setProgramFolder(dir.path().toStdString() + "/");
        QDir(dir.path()).mkpath("db");
        QDir(dir.path()).mkpath("config");
        // Every fixture starts from a copy of the same library file, so tests cannot affect one
        // another through the database.
        QFile::copy(LUMO_TEST_LIBRARY_DB, dir.path() + "/db/book.dat");
        library = std::make_unique<Library>();
        // qFatal stops the whole run, because no test can do anything useful without an open
        // library.
        if (openLibrary && !library->connectioncreat()) qFatal("the test library did not open");
        settings = std::make_unique<Settings>(programPath("config/set.ini"));
        settings->newset();
        boxes.install();
        // Counts each modal call and hands the unshown dialog to `dialog`, which can set fields
        // and click buttons; result() then tells whether it would have closed.
        ui::ModalSeam::set([this](QDialog& d) {
            ++dialogsShown;
            if (dialog) dialog(d);
        });

        window = std::make_unique<QWidget>();
        window->setObjectName("Tmainform");
        booktree = new QTreeWidget(window.get());
        booktree->setObjectName("booktree");
        mululv = new QTreeWidget(window.get());
        mululv->setObjectName("mululv");
        // The order of these headers gives the column indexes the tests read: 0 name, 1 count, 2
        // volume, 3 time, 4 address.
        mululv->setHeaderLabels({"章节", "字数", "分卷名称", "更新时间", "下载地址"});
        bookmenu = new QMenu(window.get());
        bookmenu->setObjectName("bookmenu");
        zjmenu = new QMenu(window.get());
        zjmenu->setObjectName("zjmenu");
        glmenu = new QMenu(window.get());
        glmenu->setObjectName("glmenu");
        for (const char* name :
             {"RzToolButton15", "RzToolButton16", "RzToolButton17", "SpeedButton9"}) {
            auto* b = new QToolButton(window.get());
            b->setObjectName(name);
        }
        auto* skey = new QLineEdit(window.get());
        skey->setObjectName("skey");
    }
    // The seams capture this fixture, so they are cleared first; the window goes before the
    // library, and the program folder is reset last.
    ~Fixture() {
        ui::ModalSeam::set(nullptr);
        ui::ModalSeam::setFileChooser(nullptr);
        ui::setBoxAnswerer(nullptr);
        window.reset();
        library.reset();
        setProgramFolder("");
    }

    QString path(const QString& rel) const { return dir.path() + "/" + rel; }

    // Clicks the action named `name` wherever it is.
    void trigger(const char* name) {
        // A missing action fails the test through QVERIFY2 with the name as its message.
        auto* a = window->findChild<QAction*>(name);
        QVERIFY2(a, name);
        a->trigger();
    }
};

}  // namespace lumo::test
