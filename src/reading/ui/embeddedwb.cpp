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

// Catches clicks on "about:blank" links before the browser follows them, in the same or a new
// window, and reports the address as the page wrote it. It runs in the program's own script
// world, so it works with the page's scripts switched off and the page cannot reach it.
QString commandCatcher(const QString& token) {
    return QStringLiteral(R"JS((function () {
  function hit(e) {
    var n = e.target;
    while (n && n.nodeType !== 1) n = n.parentNode;
    while (n && !((n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')))
      n = n.parentElement;
    if (!n) return;
    var raw = n.getAttribute('href').replace(/^\s+|\s+$/g, '');
    var abs = String(n.href || '');
    if (raw.toLowerCase().indexOf('about:blank') !== 0 &&
        abs.toLowerCase().indexOf('about:blank') !== 0) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    console.log('%1' + raw);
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

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// The byte of the escape "%XX" at i, or -1.
int escapedByte(const QString& s, qsizetype i) {
    if (i + 2 >= s.size() || s[i] != u'%') return -1;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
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
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isCommandAddress(url.toString())) {
            host_->command(decodeCommandAddress(url.toString(QUrl::FullyEncoded)));
            return false;
        }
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
    catcher.setRunsOnSubFrames(true);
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
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        const QString address = url.toString();
        // Reached some other way (a form, a refresh): run it and put the page back.
        if (isCommandAddress(address) && address.size() > 11) {
            command(decodeCommandAddress(url.toString(QUrl::FullyEncoded)));
            if (lastPage_.isValid()) page_->load(lastPage_);
            return;
        }
        if (!url.isEmpty() && address != QLatin1String("about:blank")) lastPage_ = url;
    });
    connect(page_, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                if (isCommandAddress(url.toString())) {
                    command(decodeCommandAddress(url.toString(QUrl::FullyEncoded)));
                    return;
                }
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

QString EmbeddedWB::decodeCommandAddress(const QString& address) {
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size();) {
        QByteArray bytes;
        qsizetype j = i;
        for (int b; (b = escapedByte(address, j)) >= 0x80; j += 3) bytes.append(char(b));
        if (bytes.isEmpty()) {
            out.append(address[i++]);
            continue;
        }
        const QString text = QString::fromUtf8(bytes);
        // Bytes that are no UTF-8 stay escaped as they came.
        out.append(text.toUtf8() == bytes ? text : address.mid(i, j - i));
        i = j;
    }
    return out;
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
    if (isCommandAddress(url.toString())) {
        command(decodeCommandAddress(url.toString(QUrl::FullyEncoded)));
        return;
    }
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
