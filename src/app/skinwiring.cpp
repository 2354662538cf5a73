/*
 * Holds the main window's skin from construction, and makes the rubber band with its window frame,
 * and the skin manager, only when asked. The shell's WindowSkin calls go to the skin, and to the
 * frame once createShapform has made it. The manager's useskin callback reapplies the skin without
 * centring.
 */
#include "app/skinwiring.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>

#include "appearance/ui/mainregions.h"
#include "appearance/ui/mainskin.h"
#include "appearance/ui/skinregions.h"
#include "appearance/ui/tshapform.h"
#include "appearance/ui/tskinform.h"
#include "appearance/ui/windowframe.h"
#include "base/ui/modalseam.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/tmainform.h"

namespace lumo {
SkinWiring::SkinWiring(Settings& settings, ui::Tmainform& form, std::string serviceUrl)
    : settings_(settings),
      form_(form),
      serviceUrl_(std::move(serviceUrl)),
      skin_(std::make_unique<ui::MainSkin>(settings, ui::mainWindowRegions(form))) {}

SkinWiring::~SkinWiring() {
    // The frame watches the skin and the band; the manager's download ends with it.
    skinform_.reset();
    frame_.reset();
    shapform_.reset();
    skin_.reset();
}

ui::Tshapform* SkinWiring::createShapform() {
    shapform_ = std::make_unique<ui::Tshapform>();
    // The frame takes the skin and the band by reference, so both must outlive it; the
    // destructor's order keeps that.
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
    // A visible manager is not opened a second time.
    if (skinform_->isVisible()) return;
    ui::centreBoxOn(skinform_.get(), &form_);
    ui::ModalSeam::exec(*skinform_);
}

void SkinWiring::useskin(bool centre) { skin_->useskin(centre); }
QRect SkinWiring::maximisedGeometry() const { return skin_->maximisedGeometry(); }
QRect SkinWiring::restoredGeometry() const { return skin_->restoredGeometry(); }

void SkinWiring::frameChanged() {
    // Before createShapform there is no frame, and only the skin's mask is updated.
    if (frame_) frame_->refresh();
    skin_->updateMask();
}

void SkinWiring::beginmove(QPoint globalPos) {
    if (frame_) frame_->beginmove(globalPos);
}

}  // namespace lumo
