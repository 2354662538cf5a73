// update: installs the new version the service offers, then starts the reader again.
#include <QApplication>

#include "base/paths.h"
#include "service/serviceframe.h"
#include "updater/ui/tform1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumo::updater::UpdateOptions options{lumo::programFolder(), lumo::service::builtServiceUrl(),
                                         lumo::service::builtPublisherKey()};
    lumo::updater::ui::TForm1 form(options);
    QObject::connect(&form, &lumo::updater::ui::TForm1::done, &app, &QApplication::quit);
    form.show();
    return app.exec();
}
