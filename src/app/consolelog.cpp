#include "app/consolelog.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <cstring>

namespace lumo {

namespace {

QtMessageHandler passOn = nullptr;

// Printed at every start on a machine without a sound server or a runtime folder; nothing the
// reader needs or the user can act on.
bool harmless(const QString& message) {
    return message.startsWith(QLatin1String("PulseAudioService:")) ||
           message.contains(QLatin1String("XDG_RUNTIME_DIR not set"));
}

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && harmless(message)) return;
    if (passOn) passOn(type, context, message);
}

}  // namespace

bool verboseConsole(int argc, char** argv) {
    if (qgetenv("LUMOPAGE_VERBOSE") == "1") return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0) return true;
    return false;
}

void setUpConsole(bool verbose) {
    if (verbose) return;
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        if (!flags.isEmpty()) flags += ' ';
        flags += "--log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    passOn = qInstallMessageHandler(quietHandler);
}

}  // namespace lumo
