#pragma once
// A program folder whose rule file carries the test's search sites, and the notice boxes and
// modal dialogs answered through their seams.
#include <QStringList>
#include <QTest>
#include <functional>
#include <string>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "rules/rulefile.h"
#include "search/searchsites.h"
#include "search/ui/uihelpers.h"
#include "search_fixture.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"

namespace lumo::test {

struct SearchUiFixture {
    TempDir home;
    Settings settings{home.path() + "config/set.ini"};
    QStringList notices;  // "tsxx:<text>" as the boxes were shown
    std::function<void(QDialog&)> dialog;
    int dialogsShown = 0;

    SearchUiFixture() {
        setProgramFolder(home.path());
        makeDirs(home.path() + "db");
        makeDirs(home.path() + "config");
        settings.newset();
        ui::setBoxAnswerer([this](const QString& kind, const QString& message) {
            notices << kind + ":" + message;
            return true;
        });
        ui::ModalSeam::set([this](QDialog& d) {
            ++dialogsShown;
            if (dialog) dialog(d);
        });
        search::reloadMark() = true;
    }
    ~SearchUiFixture() {
        ui::ModalSeam::set(nullptr);
        ui::setBoxAnswerer(nullptr);
        setProgramFolder("");
    }

    // db/bookset.dat with the search records as block 0 (one a line).
    void writeRules(const std::string& block0, const std::string& block1 = "") {
        QVERIFY(writeFileAtomic(home.path() + "db/bookset.dat", makeRuleFile({block0, block1})));
        search::reloadMark() = true;
    }
    std::string path(const std::string& rel) const { return home.path() + rel; }
    std::string file(const std::string& rel) const {
        std::string bytes;
        readFileBytes(path(rel), bytes);
        return bytes;
    }
};

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace lumo::test
