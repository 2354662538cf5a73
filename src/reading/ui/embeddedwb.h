#pragma once
// The embedded browser of every window that shows pages: a web view's page with the program's
// rules. "about:blank" addresses never load, in the same or a new window, in any frame; the
// user's own click on such a link in the main frame goes to the window's command handler
// (commandRequested), and nothing else does (no refresh, redirect, form, frame or script). The
// body HTML is read and written through the program's own script world, so it works with page
// scripts switched off.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QWebEnginePage;
class QWebEngineView;

namespace lumo::ui {

class EmbeddedWB : public QObject {
    Q_OBJECT
  public:
    struct Options {
        // Scripts of the page itself. Off where pages carry markup from web sites.
        bool pageScripts = false;
        // file:// addresses load only from inside this folder (the program's book folder);
        // empty: no local file loads at all.
        QString localFolder;
    };

    // Gives the view a page of its own; the view keeps showing whatever this object loads.
    EmbeddedWB(QWebEngineView* view, const Options& options);
    ~EmbeddedWB() override;

    QWebEngineView* view() const;
    QWebEnginePage* page() const;

    // Loads a local path (a query after "?" is kept) or a URL. Returns at once. A command
    // address neither loads nor runs.
    void Navigate(const QString& address);
    void Navigate(const QUrl& url);
    // 4 once the current document is complete, 1 while it loads, 0 before the first.
    int ReadyState() const { return readyState_; }

    // The body's inner HTML; ok is false when the document changed before the answer came.
    using BodyReader = std::function<void(bool ok, const QString& html)>;
    void readBody(BodyReader done);
    // Reads the body's inner HTML and empties the body in one step.
    void takeBody(BodyReader done);
    // Replaces the body's inner HTML (the head and its styles stay).
    void writeBody(const QString& html, std::function<void(bool ok)> done = {});
    // The body's border style "none".
    void setBodyBorderNone();

    // The words shown for a load that failed where page scripts are off; empty: the browser's
    // own error text.
    using FailureWords = std::function<QString(const QUrl& url, const QString& error)>;
    void setFailureWords(FailureWords words) { failureWords_ = std::move(words); }

    // "about:blank" in any letter case at the start.
    static bool isCommandAddress(const QString& address);

  signals:
    // The "about:blank" address of a link the user clicked, letter case as the page wrote it.
    void commandRequested(const QString& address);
    // The document of this URL (query included) has loaded.
    void documentComplete(const QUrl& url);

  private:
    class Page;
    class FolderGuard;
    void command(const QString& address);
    void runInProgramWorld(const QString& script, std::function<void(bool, const QVariant&)> done);
    void explainFailedLoad();

    QPointer<QWebEngineView> view_;
    Page* page_ = nullptr;
    FolderGuard* guard_ = nullptr;
    int readyState_ = 0;
    // Counts documents, so an answer about an old document is recognised.
    quint64 generation_ = 0;
    bool pageScripts_ = false;
    // The address and the browser's words for the load that failed last.
    QUrl failedUrl_;
    QString failedError_;
    FailureWords failureWords_;
    QString token_;
};

}  // namespace lumo::ui
