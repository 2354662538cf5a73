// The browser host: command addresses never load, only the user's click on a link runs one and
// it reaches the handler intact; page scripts and local files outside the book folder stay
// out; the body is read and written.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <atomic>

#include "held_navigations.h"
#include "reading/ui/embeddedwb.h"
#include "support/loopback_server.h"

using lumo::ui::EmbeddedWB;

namespace {

// Opens with WriteOnly, which truncates, so a page written by an earlier data row under the same
// name is fully replaced.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Each test function and data row gets a fresh browser from init(): a new view and host over the
// same temporary folder, whose book subfolder is the folder the host is told to keep pages inside.
class BrowserTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Replaced by each useBrowser call and reset in cleanup(), which ends the page shown in it.
    std::unique_ptr<QWebEngineView> view;
    EmbeddedWB* wb = nullptr;
    // Every address the host reports through commandRequested, in order; tests compare the whole
    // list to prove a command came once and no other came.
    QStringList commands;

    // The folder handed to the host as its book folder; test pages live here, and files one level
    // up count as outside it.
    QString book() const { return dir.path() + "/book"; }

    // Loads the page and waits for its completion.
    bool load(const QString& path) {
        // The spy is made before Navigate, so a completion signalled during the call is still
        // counted; gives false after 20 s without one.
        QSignalSpy done(wb, &EmbeddedWB::documentComplete);
        wb->Navigate(path);
        return done.wait(20000);
    }

    // Runs in the application world, apart from any page script, and spins the event loop until
    // the callback fires; after 10 s without an answer it returns an invalid QVariant, and the
    // caller's comparison then fails.
    QVariant eval(const QString& script) {
        QVariant out;
        bool got = false;
        wb->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [&](const QVariant& v) {
                                      out = v;
                                      got = true;
                                  });
        if (!QTest::qWaitFor([&] { return got; }, 10000)) return QVariant();
        return out;
    }

    // A real mouse click in the middle of the element; with a frame's id, at the top left of
    // that frame's page.
    void click(const QString& id, bool inFrame = false) {
        // Uses the page's viewport coordinates as widget pixels: a link at left 40, top 40, 100
        // wide and 20 high is clicked at (90, 50); a frame at (0, 0) is clicked at (8, 8), on the
        // start of its first line.
        const QVariantList r =
            eval(QString("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                         "return %2;})()")
                     .arg(id,
                          inFrame ? "[r.left+8, r.top+8]" : "[r.left+r.width/2, r.top+r.height/2]"))
                .toList();
        // A missing element makes the script throw and return no list, so this stops the test
        // before a click lands anywhere.
        QCOMPARE(r.size(), 2);
        // Mouse events go to the focus proxy, the widget through which QWebEngineView takes its
        // input.
        QWidget* target = view->focusProxy();
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(r[0].toInt(), r[1].toInt()));
    }

    // Drops the previous view and host and builds new ones; pageScripts is true only for rows that
    // need a page script to act.
    void useBrowser(bool pageScripts) {
        view = std::make_unique<QWebEngineView>();
        view->resize(800, 600);
        // The host gets the script switch and the book folder; pages outside that folder must not
        // load.
        wb = new EmbeddedWB(view.get(), {pageScripts, book()});
        // Commands from an earlier browser are forgotten, so counts start at zero.
        commands.clear();
        connect(wb, &EmbeddedWB::commandRequested, this,
                [this](const QString& a) { commands << a; });
        view->show();
        // Real clicks need an exposed window.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

  private slots:
    // Runs before each test function and each data row, so every row starts on a browser with page
    // scripts off; mkpath does nothing when the folder is already there from an earlier row.
    void init() {
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath("book");
        useBrowser(false);
    }
    // Dropping the view ends its page before the next init builds another.
    void cleanup() { view.reset(); }

    void commandLinksReachTheHandlerAndNeverLoad_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // The address mixes non-Latin text, a space, an escaped %20, the $@X@$ marker and a whole
        // nested URL with ?, & and =, so any decoding, encoding or cutting on the way to the
        // handler would show in the comparison.
        const QString cmd =
            "about:blank?[act/addbook][bookname/中文 名%20$@X@$][bookurl/http://a/b?c=1&d=2]";
        QTest::newRow("same window") << cmd << "" << cmd;
        QTest::newRow("new window") << cmd << "_blank" << cmd;
        // A scheme in capitals must still be taken as a command, and the report keeps the
        // capitals.
        QTest::newRow("upper case") << "ABOUT:BLANK?[act/x]"
                                    << ""
                                    << "ABOUT:BLANK?[act/x]";
    }
    void commandLinksReachTheHandlerAndNeverLoad() {
        QFETCH(QString, href);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        // The href is HTML-escaped, so & becomes &amp; in the markup; the browser turns it back,
        // so the link holds exactly href.
        const QString page = QString(
                                 "<html><head><meta charset=\"utf-8\"></head><body>"
                                 "<p style=\"margin:40px\"><a id=\"l\" href=\"%1\" target=\"%2\">"
                                 "<b>命令链接</b></a></p></body></html>")
                                 .arg(href.toHtmlEscaped(), target);
        writeFile(book() + "/cmd.html", page.toUtf8());
        QVERIFY(load(book() + "/cmd.html"));
        // Taken before the click, so a later navigation away can be seen.
        const QUrl before = wb->page()->url();
        click("l");
        // Waits only for the first report; the check below looks for any second one.
        QTRY_COMPARE_WITH_TIMEOUT(commands.size(), 1, 10000);
        // The report must be the address as written, not a resolved or escaped form of it.
        QCOMPARE(commands.first(), expected);
        // Neither a second report nor a navigation may follow.
        QVERIFY(!QTest::qWaitFor([&] { return commands.size() > 1 || wb->page()->url() != before; },
                                 500));
    }

    // A page may hold a command address in many ways; only the user's click on a link runs
    // it. Every other way is held back without a word, and the page that held it stays as it is:
    // no reload, no blank page.
    void onlyTheUsersClickRunsACommand_data() {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("action");  // "": none; "click" / "frame": a real click
        QTest::addColumn<QString>("until");   // what shows the attempt was made
        QTest::addColumn<bool>("pageScripts");
        const QString cmd = "about:blank?[act/addbook][bookname/x]";
        // The long caption gives the button a wide box, and click() aims at its centre.
        const QString submit = "<input id=\"go\" type=\"submit\" value=\"提交提交提交\">";
        // The refresh fires by itself at load, so the row needs no action; the recorder sees it
        // cancelled.
        QTest::newRow("meta refresh")
            << QString("<meta http-equiv=\"refresh\" content=\"0;url=%1\">").arg(cmd) << ""
            << "held" << false;
        QTest::newRow("form") << QString("<form action=\"%1\">%2</form>").arg(cmd, submit)
                              << "click"
                              << "held" << false;
        QTest::newRow("form by post")
            << QString("<form method=\"post\" action=\"%1\">%2</form>").arg(cmd, submit) << "click"
            << "held" << false;
        // The row waits on the page's newWindowRequested count instead of the recorder.
        QTest::newRow("form to a new window")
            << QString("<form target=\"_blank\" action=\"%1\">%2</form>").arg(cmd, submit)
            << "click"
            << "window" << false;
        QTest::newRow("frame") << QString("<iframe id=\"f\" src=\"%1\"></iframe>").arg(cmd) << ""
                               << "frame" << false;
        // Two rows: a frame link with no target and one aimed at the top window. The frame body
        // has no margin, and the repeated text keeps the link under the point 8 px in from the
        // frame's top left, where click(id, true) lands.
        for (const QString target : {"", "_top"})
            QTest::newRow(target.isEmpty() ? "link in a frame" : "link in a frame to the top")
                << QString(
                       "<iframe id=\"go\" style=\"border:0\" srcdoc=\"<body style='margin:0'>"
                       "<a target='%1' href='%2'>框架里的链接框架里的链接</a>\"></iframe>")
                       .arg(target, cmd)
                << "frame"
                << "held" << false;
        // The test's own script clicks through eval, which is no user gesture; the row waits only
        // until the script marks data-clicked, and the final check shows no command came of it.
        QTest::newRow("the program's own script clicks")
            << QString("<a id=\"go\" href=\"%1\">链接</a>").arg(cmd) << "script"
            << "clicked" << false;
        // Needs page scripts on, so this row rebuilds the browser; the script sets data-clicked
        // after clicking, so the test knows the attempt is over.
        QTest::newRow("a page script clicks")
            << QString(
                   "<a id=\"l\" href=\"%1\">链接</a><script>"
                   "setTimeout(function () { document.getElementById('l').click();"
                   " document.body.setAttribute('data-clicked', '1'); }, 0);</script>")
                   .arg(cmd)
            << ""
            << "clicked" << true;
        // A navigation started by a script, seen by the recorder.
        QTest::newRow("a page script sends the page there")
            << QString("<script>setTimeout(function () { location.href = '%1'; }, 0);</script>")
                   .arg(cmd)
            << ""
            << "held" << true;
        // REDIRECT is replaced below by the loopback server's /r address, which answers with a
        // redirect to a command address.
        QTest::newRow("redirect") << "<a id=\"go\" href=\"REDIRECT\">转向转向转向</a>"
                                  << "click"
                                  << "redirect" << false;
    }
    void onlyTheUsersClickRunsACommand() {
        QFETCH(QString, markup);
        QFETCH(QString, action);
        QFETCH(QString, until);
        QFETCH(bool, pageScripts);
        // Rebuilding replaces the browser from init(); the recorder and the connections below
        // attach to the new page.
        if (pageScripts) useBrowser(true);
        // Counts requests that reached /r; the redirect row expects exactly one.
        std::atomic<int> redirects{0};
        // The server lives until this function returns, so it serves only this row.
        lumo::test::LoopbackServer server([&](httplib::Server& s) {
            s.Get("/r", [&](const httplib::Request&, httplib::Response& res) {
                ++redirects;
                res.set_redirect("about:blank?[act/addbook][bookname/r]");
            });
        });
        markup.replace("REDIRECT", QString::fromStdString(server.url("/r")));
        // Installed before the page loads, because the recorder takes effect from the next
        // document on.
        lumo::test::recordHeldNavigations(wb->page());
        // Counts new-window requests for the window row.
        int windows = 0;
        connect(wb->page(), &QWebEnginePage::newWindowRequested, this,
                [&](QWebEngineNewWindowRequest&) { ++windows; });

        // Every page starts with the user's own command link at the top, which each row clicks
        // last to show commands still work.
        writeFile(book() + "/p.html",
                  ("<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
                   "<p><a id=\"ok\" href=\"about:blank?[act/ok]\">用户的命令</a></p>" +
                   markup + "</body></html>")
                      .toUtf8());
        QVERIFY(load(book() + "/p.html"));
        // The address after the first load; it must be the same at the end, showing that no
        // navigation went through.
        const QUrl page = wb->page()->url();
        // A marker only this document carries; a reload or a blank page would lose it, so finding
        // it at the end shows the page stayed.
        eval("document.body.setAttribute('data-kept', '1')");

        // Made before any action, so a load that finishes during the redirect row is caught.
        QSignalSpy finished(wb->page(), &QWebEnginePage::loadFinished);
        if (action == "click") click("go");
        if (action == "frame") click("go", true);
        if (action == "script")
            eval(
                "document.getElementById('go').click(); document.body.setAttribute('data-clicked', "
                "'1')");
        // True once any address held on the top document is an about:blank address.
        const auto held = [&] {
            return eval(lumo::test::heldNavigations()).toString().contains("about:blank");
        };
        // Waits up to 10 s for the attempt to be seen; each check runs only for its own until
        // value.
        if (until == "held") QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
        if (until == "window") QTRY_VERIFY_WITH_TIMEOUT(windows > 0, 10000);
        if (until == "clicked")
            QTRY_COMPARE_WITH_TIMEOUT(eval("document.body.getAttribute('data-clicked')").toString(),
                                      QString("1"), 10000);
        // A frame's first document is made at once, before anything can hold it back: it stays
        // an empty document of that address, and nothing runs.
        if (until == "frame")
            QTRY_COMPARE_WITH_TIMEOUT(
                eval("document.getElementById('f').contentDocument.URL").toString(),
                QString("about:blank?[act/addbook][bookname/x]"), 10000);
        if (until == "redirect") {
            // The user followed an ordinary link: that page may go, but the address it was sent
            // on to neither loads nor runs. Back to the page for the rest.
            QVERIFY(finished.wait(10000));
            // Exactly one request to /r: the link was followed once and the redirect was answered.
            QCOMPARE(redirects.load(), 1);
            // Wherever the page ended, it is not a command address.
            QVERIFY(!EmbeddedWB::isCommandAddress(wb->page()->url().toString()));
            // Loads the page again and sets the marker again, because the rest of the test expects
            // p.html as it was.
            QVERIFY(load(book() + "/p.html"));
            eval("document.body.setAttribute('data-kept', '1')");
        }

        // The user's own click still works, and it is the only command there is.
        click("ok");
        // The whole list must be just the user's command; a command let through by any other route
        // would show here too.
        QTRY_VERIFY_WITH_TIMEOUT(!commands.isEmpty(), 10000);
        QCOMPARE(commands, QStringList{"about:blank?[act/ok]"});
        // Same address as after the first load.
        QCOMPARE(wb->page()->url(), page);
        QCOMPARE(eval("document.body.getAttribute('data-kept')").toString(), QString("1"));
    }

    // Runs with page scripts off, as init() leaves them.
    void pageScriptsDoNotRun() {
        writeFile(book() + "/s.html",
                  "<html><head><title>t0</title><script>document.title='ran';</script></head>"
                  "<body><img src=\"nothere.png\" onerror=\"document.title='onerror'\">"
                  "<p id=p>x</p><script>document.getElementById('p').textContent='ran'</script>"
                  "</body></html>");
        // Inline scripts and a failed image's handler would have run before the load ends.
        QVERIFY(load(book() + "/s.html"));
        // Still t0: neither the head script nor the image's onerror ran.
        QCOMPARE(wb->page()->title(), QString("t0"));
        // The body script would have set the text to ran.
        QCOMPARE(eval("document.getElementById('p').textContent").toString(), QString("x"));
    }

    // The same image bytes sit in the book folder and one level above it, so only the location
    // decides whether a, b or c shows.
    void localFilesOutsideTheBookFolderDoNotLoad() {
        writeFile(dir.path() + "/secret.png",
                  QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42"
                                         "mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
        QFile::copy(dir.path() + "/secret.png", book() + "/ok.png");
        writeFile(book() + "/f.html",
                  QString("<html><body><img id=a src=\"ok.png\"><img id=b src=\"../secret.png\">"
                          "<img id=c src=\"%1\"></body></html>")
                      .arg(QUrl::fromLocalFile(dir.path() + "/secret.png").toString())
                      .toUtf8());
        QVERIFY(load(book() + "/f.html"));
        // Waits for a to finish, so its width is read after loading and not during it.
        QTRY_VERIFY_WITH_TIMEOUT(eval("document.getElementById('a').complete").toBool(), 5000);
        // The image inside the book folder loads, with the width the test expects.
        QCOMPARE(eval("document.getElementById('a').naturalWidth").toInt(), 1);
        // A relative path that climbs out of the folder gives no image.
        QCOMPARE(eval("document.getElementById('b').naturalWidth").toInt(), 0);
        // An absolute file URL to the same file outside the folder gives no image either.
        QCOMPARE(eval("document.getElementById('c').naturalWidth").toInt(), 0);
        // A page outside the folder does not load either.
        writeFile(dir.path() + "/out.html", "<html><body>out</body></html>");
        // The load must end and report failure rather than time out.
        QSignalSpy finished(wb->page(), &QWebEnginePage::loadFinished);
        wb->Navigate(dir.path() + "/out.html");
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toBool(), false);
        // Whatever document is shown, it is not the page from outside the folder.
        QVERIFY(eval("document.body ? document.body.textContent : ''").toString() != "out");
    }

    // Where the page's own scripts are off, the browser's error page cannot fill in its texts;
    // it must still say what failed, and show no empty controls.
    void failedLoadSaysWhatFailed() {
        // Listening and then closing yields a local port with nothing behind it, so the load below
        // finds no server there.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        // The address carries the port, so the text check below needs the exact string.
        const QString address =
            QString("http://127.0.0.1:%1/lumopage/x.php").arg(gone.serverPort());
        gone.close();
        QSignalSpy finished(wb->page(), &QWebEnginePage::loadFinished);
        wb->Navigate(address);
        QVERIFY(finished.wait(20000));
        // loadFinished reports failure for the address.
        QCOMPARE(finished.first().first().toBool(), false);
        // The error page must name the address even with page scripts off.
        QTRY_VERIFY_WITH_TIMEOUT(
            eval("document.body ? document.body.innerText : ''").toString().contains(address),
            10000);
        // Counts visible buttons, links and inputs with no text; an input never has inner text, so
        // any visible input counts as an empty control.
        const QString emptyShown =
            "Array.from(document.querySelectorAll('button,a,input'))"
            ".filter(function(e){var r=e.getBoundingClientRect();"
            "return r.width>0&&r.height>0&&!e.innerText.trim();}).length";
        QCOMPARE(eval(emptyShown).toInt(), 0);
    }

    // The browser's own menu (reload, view source, save) has no place in the reader.
    void noContextMenu() {
        // The view carries the policy itself, so a right-click opens no menu.
        QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
        // The host reports the view it was built on.
        QCOMPARE(wb->view(), view.get());
    }

    void bodyIsReadAndWritten() {
        writeFile(
            book() + "/b.html",
            "<html><head><style>p{color:red}</style></head><body><p>一 [[x]]</p></body></html>");
        // The query must stay on the address rather than be read as part of the file name.
        QVERIFY(load(book() + "/b.html?viewtype=zjview"));
        // ReadyState must report 4 once documentComplete has fired.
        QCOMPARE(wb->ReadyState(), 4);
        QCOMPARE(wb->page()->url().query(), QString("viewtype=zjview"));
        QString read;
        bool ok = false, got = false;
        // takeBody hands over the body's markup and empties the body; the callback gets a success
        // flag and the markup.
        wb->takeBody([&](bool o, const QString& h) {
            ok = o;
            read = h;
            got = true;
        });
        QTRY_VERIFY(got);
        QVERIFY(ok);
        // Only the body comes back, without the head's style, and the [[x]] text is returned as
        // written.
        QCOMPARE(read, QString("<p>一 [[x]]</p>"));
        // After taking, the body is empty.
        QCOMPARE(eval("document.body.innerHTML").toString(), QString());
        got = false;
        // Quotes, a backslash and a stray </script> check that the markup reaches the page intact:
        // the HTML parser drops the unmatched end tag and keeps the spaces on both sides of it, so
        // textContent has two spaces between the quoted word and the backslash.
        wb->writeBody("<p>\"引号\" </script> \\ 二</p>", [&](bool o) {
            ok = o;
            got = true;
        });
        QTRY_VERIFY(got);
        QVERIFY(ok);
        QCOMPARE(eval("document.body.textContent").toString(), QString("\"引号\"  \\ 二"));
        // Writing the body leaves the head alone.
        QCOMPARE(eval("document.head.innerHTML").toString(),
                 QString("<style>p{color:red}</style>"));
    }
};

QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
