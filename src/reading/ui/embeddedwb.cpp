#include "reading/ui/embeddedwb.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace lumo::ui {

namespace {

// The program's own script world, in every frame: a document never changes to an "about:blank"
// address, whatever starts it (a refresh, a form, a script, a frame), so the page that holds the
// address simply stays. In the main frame it also catches the user's clicks on "about:blank"
// links and reports the address as the page wrote it. Events a script makes (isTrusted false)
// are no clicks of the user's: their links do nothing. The page cannot reach this world.
QString commandCatcher(const QString& token) {
    return QStringLiteral(R"JS((function () {
  function isCommand(address) {
    return String(address).replace(/^[\u0000-\u0020]+/, '').toLowerCase()
               .indexOf('about:blank') === 0;
  }
  if (window.navigation) {
    window.navigation.addEventListener('navigate', function (e) {
      if (e.cancelable && isCommand(e.destination.url)) e.preventDefault();
    });
  }
  if (window.top !== window) return;
  function hit(e) {
    var n = e.target;
    while (n && n.nodeType !== 1) n = n.parentNode;
    while (n && !((n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')))
      n = n.parentElement;
    if (!n) return;
    var raw = n.getAttribute('href').replace(/^\s+|\s+$/g, '');
    if (!isCommand(raw) && !isCommand(n.href || '')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.isTrusted && isCommand(raw)) console.log('%1' + raw);
  }
  document.addEventListener('click', hit, true);
  document.addEventListener('auxclick', hit, true);
})();)JS")
        .arg(token);
}

QString jsString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

// Keeps local pages inside one folder: a chapter's markup may name any file:// address.
class EmbeddedWB::FolderGuard : public QWebEngineUrlRequestInterceptor {
  public:
    FolderGuard(const QString& folder, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), folder_(folder) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return;
        if (!inside(url.toLocalFile())) info.block(true);
    }

  private:
    bool inside(const QString& path) const {
        if (folder_.isEmpty()) return false;
        // Links and ".." are resolved first, so nothing leads out of the folder.
        const QString root = QFileInfo(folder_).canonicalFilePath();
        const QString file = QFileInfo(path).canonicalFilePath();
        if (root.isEmpty() || file.isEmpty()) return false;
        return file == root || file.startsWith(root + QLatin1Char('/'));
    }
    QString folder_;
};

class EmbeddedWB::Page : public QWebEnginePage {
  public:
    Page(EmbeddedWB* host, QObject* parent) : QWebEnginePage(parent), host_(host) {}

  protected:
    // A navigation is never a click of the user's (the catcher takes those before they start):
    // a command address that gets this far is cancelled and runs nothing.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isCommandAddress(url.toString())) return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        if (message.startsWith(host_->token_)) host_->command(message.mid(host_->token_.size()));
    }

  private:
    EmbeddedWB* host_;
};

EmbeddedWB::EmbeddedWB(QWebEngineView* view, const Options& options)
    : QObject(view), view_(view), pageScripts_(options.pageScripts) {
    // A page script cannot see this text, so it cannot pose as the catcher.
    token_ = QStringLiteral("lumo-command-%1:")
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    page_ = new Page(this, view);
    QWebEngineSettings* s = page_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, options.pageScripts);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    guard_ = new FolderGuard(options.localFolder, page_);
    page_->setUrlRequestInterceptor(guard_);

    QWebEngineScript catcher;
    catcher.setName(QStringLiteral("lumo-commands"));
    catcher.setWorldId(QWebEngineScript::ApplicationWorld);
    catcher.setInjectionPoint(QWebEngineScript::DocumentCreation);
    catcher.setRunsOnSubFrames(true);  // frames are held back too; clicks count in the main one
    catcher.setSourceCode(commandCatcher(token_));
    page_->scripts().insert(catcher);

    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        ++generation_;
        readyState_ = 1;
    });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& i) {
        if (i.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        failedUrl_ = i.url();
        failedError_ = i.errorString();
        explainFailedLoad();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        readyState_ = 4;
        if (ok)
            emit documentComplete(page_->url());
        else
            explainFailedLoad();
    });
    connect(page_, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                // A click on a command link never gets here; a form or a script opening one
                // runs nothing.
                if (isCommandAddress(url.toString())) return;
                // Other new windows belong to the user's own browser.
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                    QDesktopServices::openUrl(url);
            });

    view->setPage(page_);
    view->setContextMenuPolicy(Qt::NoContextMenu);
}

EmbeddedWB::~EmbeddedWB() = default;

QWebEnginePage* EmbeddedWB::page() const { return page_; }
QWebEngineView* EmbeddedWB::view() const { return view_; }

bool EmbeddedWB::isCommandAddress(const QString& address) {
    return address.startsWith(QLatin1String("about:blank"), Qt::CaseInsensitive);
}

void EmbeddedWB::command(const QString& address) {
    // Later, from the event loop: the handler may open a modal window.
    QTimer::singleShot(0, this, [this, address] { emit commandRequested(address); });
}

void EmbeddedWB::Navigate(const QString& address) {
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    const bool hasScheme = colon > 1 && !address.startsWith(QLatin1Char('/'));
    if (hasScheme) {
        Navigate(QUrl(address));
        return;
    }
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    QUrl url = QUrl::fromLocalFile(q < 0 ? address : address.left(q));
    if (q >= 0) url.setQuery(address.mid(q + 1));
    Navigate(url);
}

void EmbeddedWB::Navigate(const QUrl& url) {
    // A command comes only from the user's click, never from an address handed in.
    if (isCommandAddress(url.toString())) return;
    page_->load(url);
}

void EmbeddedWB::runInProgramWorld(const QString& script,
                                   std::function<void(bool, const QVariant&)> done) {
    const quint64 generation = generation_;
    QPointer<EmbeddedWB> self(this);
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [self, generation, done](const QVariant& result) {
                             if (!done) return;
                             done(self && self->generation_ == generation, result);
                         });
}

// The browser's error page writes its texts with its own scripts; where page scripts are off it
// stays an empty frame with a bare button. Then the program writes them, as plain text.
void EmbeddedWB::explainFailedLoad() {
    if (pageScripts_ || failedUrl_.isEmpty()) return;
    QString words = failureWords_ ? failureWords_(failedUrl_, failedError_) : QString();
    if (words.isEmpty()) words = failedError_;
    // Only the error page is rewritten: by now the view may show some later document.
    const QString script = QStringLiteral(R"JS((function (words, address) {
  if (location.protocol !== 'chrome-error:' || !document.documentElement) return false;
  var root = document.documentElement;
  while (root.firstChild) root.removeChild(root.firstChild);
  while (root.attributes.length) root.removeAttribute(root.attributes[0].name);
  root.appendChild(document.createElement('head'));
  var body = document.createElement('body');
  body.style.cssText = 'margin:24px;font:14px sans-serif;color:#333;background:#fff;' +
                       'overflow-wrap:anywhere;';
  [words, address].forEach(function (text) {
    if (!text) return;
    var p = document.createElement('p');
    p.textContent = text;
    body.appendChild(p);
  });
  root.appendChild(body);
  return true;
})(%1, %2))JS")
                               .arg(jsString(words), jsString(failedUrl_.toString()));
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void EmbeddedWB::readBody(BodyReader done) {
    runInProgramWorld(QStringLiteral("document.body ? document.body.innerHTML : null"),
                      [done](bool ok, const QVariant& v) {
                          ok = ok && v.typeId() == QMetaType::QString;
                          done(ok, ok ? v.toString() : QString());
                      });
}

void EmbeddedWB::takeBody(BodyReader done) {
    runInProgramWorld(QStringLiteral("(function () { var b = document.body; if (!b) return null; "
                                     "var h = b.innerHTML; b.innerHTML = ''; return h; })()"),
                      [done](bool ok, const QVariant& v) {
                          ok = ok && v.typeId() == QMetaType::QString;
                          done(ok, ok ? v.toString() : QString());
                      });
}

void EmbeddedWB::writeBody(const QString& html, std::function<void(bool)> done) {
    runInProgramWorld(QStringLiteral("(function () { var b = document.body; if (!b) return false; "
                                     "b.innerHTML = %1; return true; })()")
                          .arg(jsString(html)),
                      [done](bool ok, const QVariant& v) {
                          if (done) done(ok && v.toBool());
                      });
}

void EmbeddedWB::setBodyBorderNone() {
    runInProgramWorld(
        QStringLiteral("if (document.body) document.body.style.borderStyle = 'none';"), {});
}

}  // namespace lumo::ui
