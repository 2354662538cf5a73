#pragma once
// A program folder whose rule file carries the test's search sites, and the notice boxes and
// modal dialogs answered through their seams.
#include <QStringList>
#include <QTest>
#include <functional>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "rules/rulefile.h"
#include "search/searchsites.h"
#include "search/ui/uihelpers.h"
#include "search_fixture.h"
#include "server/demo_sites.h"
#include "server/rule_file.h"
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

// The demo novel sites of lumopage-service, with the shipped rule source built for their port.
class Demo {
  public:
    explicit Demo(const std::string& dataDir) : sites_(dataDir) {
        std::string error;
        port_ = sites_.bind("127.0.0.1", 0, error);
        if (port_ <= 0) qFatal("demo sites: %s", error.c_str());
        thread_ = std::thread([this] { sites_.run(); });
        std::string source, file;
        if (!readFileBytes(LUMO_RULE_SOURCE, source)) qFatal("no rule source");
        const std::string p = std::to_string(port_);
        if (!buildRuleFile(source, "127.0.0.1:" + p, "localhost:" + p, file, error))
            qFatal("rule file: %s", error.c_str());
        block0 = ruleBlockText(file, 0);
        block1 = ruleBlockText(file, 1);
    }
    ~Demo() {
        sites_.stop();
        thread_.join();
    }
    QString port() const { return QString::number(port_); }
    std::string block0, block1;

  private:
    DemoSites sites_;
    std::thread thread_;
    int port_ = 0;
};

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace lumo::test
