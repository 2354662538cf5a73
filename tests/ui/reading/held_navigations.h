#pragma once
// Sees the browser host hold navigations back: every navigation that was cancelled, in any
// frame, is noted on the top document, so a test can wait for the attempt instead of a time.
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace lumo::test {

// Installs the recorder on the page; it takes effect from the next document on. It runs in a
// world of its own and looks only after the host's handlers have had the event.
inline void recordHeldNavigations(QWebEnginePage* page) {
    QWebEngineScript recorder;
    recorder.setName(QStringLiteral("held-navigations"));
    recorder.setWorldId(QWebEngineScript::UserWorld);
    recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
    recorder.setRunsOnSubFrames(true);
    recorder.setSourceCode(QStringLiteral(R"JS((function () {
  if (!window.navigation) return;
  window.navigation.addEventListener('navigate', function (e) {
    var url = e.destination.url;
    Promise.resolve().then(function () {
      if (!e.defaultPrevented) return;
      var root = window.top.document.documentElement;
      root.setAttribute('data-held', (root.getAttribute('data-held') || '') + url + ' ');
    });
  });
})();)JS"));
    page->scripts().insert(recorder);
}

// A script giving the addresses held back so far, separated by spaces.
inline QString heldNavigations() {
    return QStringLiteral("document.documentElement.getAttribute('data-held') || ''");
}

}  // namespace lumo::test
