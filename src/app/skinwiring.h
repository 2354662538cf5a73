#pragma once
// The skins in the reader: the skin of the main window (applied by the shell at start-up,
// around maximising and restoring), the rubber band that moves and sizes the window through
// its frame, and the skin manager on "皮肤管理" / "皮肤切换".
#include <memory>
#include <string>

#include "shell/ui/windowskin.h"

class QWidget;

namespace lumo {
class Settings;
}

namespace lumo::ui {
class MainSkin;
class Tmainform;
class Tshapform;
class Tskinform;
class WindowFrame;
}  // namespace lumo::ui

namespace lumo {

class SkinWiring : public ui::WindowSkin {
  public:
    // Made with the main window, before the shell applies the settings (it calls useskin).
    // serviceUrl: the service base URL the skin manager's "更多皮肤" page comes from.
    SkinWiring(Settings& settings, ui::Tmainform& form, std::string serviceUrl);
    ~SkinWiring() override;

    // The rubber band and the skin manager, made at their place among the windows; N36 opens
    // the manager from then on.
    ui::Tshapform* createShapform();
    ui::Tskinform* createSkinform();

    ui::MainSkin& skin() { return *skin_; }
    ui::WindowFrame* frame() const { return frame_.get(); }
    ui::Tskinform* skinform() const { return skinform_.get(); }

    // ui::WindowSkin
    void useskin(bool centre) override;
    QRect maximisedGeometry() const override;
    QRect restoredGeometry() const override;
    void frameChanged() override;
    void beginmove(QPoint globalPos) override;

  private:
    void N36Click();

    Settings& settings_;
    ui::Tmainform& form_;
    std::string serviceUrl_;
    std::unique_ptr<ui::MainSkin> skin_;
    std::unique_ptr<ui::Tshapform> shapform_;
    std::unique_ptr<ui::WindowFrame> frame_;
    std::unique_ptr<ui::Tskinform> skinform_;
};

}  // namespace lumo
