#include "shell/ui/delayx.h"

#include <QCoreApplication>
#include <QThread>

namespace lumo::ui {

// Sleeps in 100 ms steps and pumps events after each one: n=250 takes three steps, n=0 takes none.
void Delayx(unsigned n) {
    for (unsigned waited = 0; waited < n; waited += 100) {
        QThread::msleep(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace lumo::ui
