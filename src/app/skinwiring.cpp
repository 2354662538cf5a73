#include "app/skinwiring.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>

#include "appearance/ui/mainskin.h"
#include "appearance/ui/skinregions.h"
#include "appearance/ui/tshapform.h"
#include "appearance/ui/tskinform.h"
#include "appearance/ui/windowframe.h"
#include "base/ui/modalseam.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/tmainform.h"

namespace lumo {
namespace {

ui::SkinRegions regionsOf(ui::Tmainform& f) {
    ui::SkinRegions r;
    r.window = &f;
    r.mainshap = f.mainshap();
    r.titlel = f.titlel();
    r.skey = f.skey();
    r.textAreas = {f.titlep(), f.barp(), f.topbar(), static_cast<QWidget*>(f.downsb()),
                   f.bottomp()};
    r.lines = {f.findChild<QWidget*>(QStringLiteral("topline"))};
    for (const char* t : {"topbp1", "topbp2", "topbp3", "topbp4"})
        r.tabs << f.button(QString::fromLatin1(t));
    r.grip = f.findChild<QWidget*>(QStringLiteral("Image1"));
    QToolButton* maxb = f.button(QStringLiteral("maxb"));
    r.maximised = [maxb] { return ui::Tmainform::imageIndex(maxb) == 5; };
    // The shell's maximise and restore, which stores fullscreen.
    r.toggleMaximised = [maxb] { maxb->click(); };
    return r;
}

}  // namespace

SkinWiring::SkinWiring(Settings& settings, ui::Tmainform& form, std::string serviceUrl)
    : settings_(settings),
      form_(form),
      serviceUrl_(std::move(serviceUrl)),
      skin_(std::make_unique<ui::MainSkin>(settings, regionsOf(form))) {}

SkinWiring::~SkinWiring() {
    // The frame watches the skin and the band; the manager's download ends with it.
    skinform_.reset();
    frame_.reset();
    shapform_.reset();
    skin_.reset();
}

ui::Tshapform* SkinWiring::createShapform() {
    shapform_ = std::make_unique<ui::Tshapform>();
    frame_ = std::make_unique<ui::WindowFrame>(settings_, *skin_, *shapform_);
    return shapform_.get();
}

ui::Tskinform* SkinWiring::createSkinform() {
    skinform_ = std::make_unique<ui::Tskinform>(settings_, serviceUrl_);
    skinform_->useskin = [this] { useskin(false); };
    if (QAction* a = form_.action(QStringLiteral("N36")))
        QObject::connect(a, &QAction::triggered, skinform_.get(), [this] { N36Click(); });
    return skinform_.get();
}

void SkinWiring::N36Click() {
    if (skinform_->isVisible()) return;
    ui::centreBoxOn(skinform_.get(), &form_);
    ui::ModalSeam::exec(*skinform_);
}

void SkinWiring::useskin(bool centre) { skin_->useskin(centre); }
QRect SkinWiring::maximisedGeometry() const { return skin_->maximisedGeometry(); }
QRect SkinWiring::restoredGeometry() const { return skin_->restoredGeometry(); }

void SkinWiring::frameChanged() {
    if (frame_) frame_->refresh();
    skin_->updateMask();
}

void SkinWiring::beginmove(QPoint globalPos) {
    if (frame_) frame_->beginmove(globalPos);
}

}  // namespace lumo
