#pragma once
// Tsetform "选项配置": the settings dialog. Six pages of controls over most of the settings
// list; "确认" puts them all into the list, asks the main window to apply what takes effect at
// once (usesetx, setcaption, closeset, in that order) and writes config/set.ini. It also
// captures key texts in the three key edits, previews the caption, lists the speech voices
// and tests a proxy.
//
// Wiring: connect usesetx, setcaption and closeset to the operations of the same names, and
// viewmodeRequested / voiceHelpRequested to N35 "阅读模板" / N45 "中文朗读". "系统配置" opens
// page 0 with showset(0); the voice bar's "朗读配置" page 3; the caption's "字幕配置" page 4.
#include <QColor>
#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "rules/proxytest.h"
#include "shell/setformvalues.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class Tsetform : public QDialog {
    Q_OBJECT
  public:
    // The pages, in their order on the left.
    enum Page { Basic, Keys, Reading, Voice, Caption, Proxy, PageCount };

    // voiceList gives the installed voices' descriptions in the speech engine's order
    // (default: espeak-ng's voices, as the engine lists them).
    explicit Tsetform(Settings& settings, std::function<QStringList()> voiceList = {},
                      QWidget* parent = nullptr);
    ~Tsetform() override;

    // Turns to the page, then showset.
    void showset(int page);
    // Fills every control from the list, redraws the preview and shows the dialog modally
    // unless it is open already ("重置" while open: the edits since then are gone).
    void showset();

    void setPage(int page);
    int page() const;

    // --- Handlers -----------------------------------------------------------------------------
    void RzBitBtn1Click();  // "确认": save
    void RzBitBtn2Click();  // "重置"
    void voicerebClick();   // "刷新": the voice list again
    void setdem();          // the caption preview from the caption page's controls
    void proxytestClick();  // "测试代理"

    // --- State --------------------------------------------------------------------------------
    // What the controls show now.
    SetformValues shown() const;
    QCheckBox* check(int settingsIndex) const;
    QLineEdit* keyEdit(int hotkey) const;  // showkeyv, capkeyv, bosskeyv
    QRadioButton* customKey(int hotkey) const;
    QRadioButton* defaultKey(int hotkey) const;
    QColor color(int settingsIndex) const;  // captioncolor, shadecolor, backcolor, shadowcolor
    void setColor(int settingsIndex, const QColor& color);
    QWidget* capdem() const { return capdem_; }
    // What the preview draws (for tests and the paint).
    struct Demo {
        QFont font;
        QColor color, shadecolor, backcolor, shadowcolor;
        bool shade = false, back = false, shadow = false, vertical = false;
        int shadetype = 0;
    };
    const Demo& demo() const { return demo_; }
    bool proxyTestRunning() const { return proxyJob_ != nullptr; }

    // Seams: showing modally (default exec()), the colour chooser (default QColorDialog; an
    // invalid colour keeps the old one) and the proxy test's page (default: built in).
    std::function<int(QDialog&)> execHook;
    std::function<QColor(const QColor& current)> chooseColor;
    ProxyTestPage testPage;

  signals:
    // After "确认" has put the values into the list, before writeset.
    void usesetx();
    void setcaption();
    void closeset();
    // "阅读模板配置" and "如何中文朗读？".
    void viewmodeRequested();
    void voiceHelpRequested();
    // The proxy test ended and its notice was shown (none when the dialog was closed).
    void proxyTested(bool ok);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* basicPage();
    QWidget* keysPage();
    QWidget* readingPage();
    QWidget* voicePage();
    QWidget* captionPage();
    QWidget* proxyPage();
    QCheckBox* newCheck(int settingsIndex, const char* name, const QString& text);
    QToolButton* newColor(int settingsIndex, const char* name);
    void showValues(const SetformValues& v);
    void selectFont(const QString& family);
    void keyPress(QLineEdit* edit, QKeyEvent* event);
    void paintDemo();
    void proxyTestDone(bool ok);

    Settings& settings_;
    std::function<QStringList()> voiceList_;
    QListWidget* tabs_;
    QStackedWidget* pages_;
    std::array<QCheckBox*, 49> checks_{};
    std::array<QLineEdit*, 3> keyEdits_{};
    std::array<QRadioButton*, 3> defaultKeys_{};
    std::array<QRadioButton*, 3> customKeys_{};
    std::array<QToolButton*, 49> colors_{};
    std::array<QColor, 49> colorValues_{};
    QSpinBox* sscount_ = nullptr;
    QSpinBox* ssout_ = nullptr;
    QSpinBox* connections_ = nullptr;
    QSpinBox* captionsize_ = nullptr;
    QComboBox* voicecom_ = nullptr;
    QSlider* voicerate_ = nullptr;
    QLabel* voicerateNumber_ = nullptr;
    QComboBox* fontcom_ = nullptr;
    QComboBox* shadetype_ = nullptr;
    QComboBox* proxytype_ = nullptr;
    QLineEdit* proxyserver_ = nullptr;
    QLineEdit* proxyport_ = nullptr;
    QLineEdit* proxyuser_ = nullptr;
    QLineEdit* proxypass_ = nullptr;
    QPushButton* proxytestb_ = nullptr;
    QWidget* capdemArea_ = nullptr;
    QWidget* capdem_ = nullptr;
    Demo demo_;
    std::unique_ptr<ProxyTestJob> proxyJob_;
};

}  // namespace lumo::ui
