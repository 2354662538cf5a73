#pragma once
// Tskinform "皮肤管理": the installed skins ("我的皮肤", the local list page whose body is
// skins/skin.txt) and the service's skins ("更多皮肤"), both browser pages whose command links
// this window carries out: "uskin" uses a skin, "sskin" deletes an entry, "dskin" downloads and
// installs one, "cantdo" shows the service's message.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTabWidget;
class QWebEngineView;

namespace lumo {
class Settings;
namespace skin {
class SkinDownload;
}
}  // namespace lumo

namespace lumo::ui {

class EmbeddedWB;

class Tskinform : public QDialog {
    Q_OBJECT
  public:
    // serviceUrl: the service base URL (ends with "/"); empty for the built one.
    explicit Tskinform(Settings& settings, std::string serviceUrl = {}, QWidget* parent = nullptr);
    ~Tskinform() override;

    // Applies the skin defaultskin names (the main window's useskin without centring).
    std::function<void()> useskin;

    void FormShow();
    // The commands of the service page and of the local page (addresses as the page wrote them).
    void urlactdo(const QString& address);
    void urlactdo1(const QString& address);

    // Texts are GBK.
    void dskin(const std::string& name, const std::string& file, const std::string& pic,
               const std::string& address);
    void nskin(const std::string& name, const std::string& file, const std::string& pic);
    void cskin(const std::string& file);
    void sskin(const std::string& file);

    bool downloading() const { return download_ != nullptr; }
    EmbeddedWB* EmbeddedWB1() const { return wb1_; }
    EmbeddedWB* EmbeddedWB2() const { return wb2_; }
    QTabWidget* RzPageControl1() const { return pages_; }
    QWidget* RzPanel1() const { return progressPanel_; }
    QProgressBar* RzProgressBar1() const { return progress_; }

  signals:
    // A download has ended (installed, or failed with "下载失败!").
    void downloadFinished(bool installed);
    // The local list page shows skins/skin.txt again.
    void listShown();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void EmbeddedWB1DocumentComplete();
    void reloadList();
    void downloadProgress(long long received, long long total);
    void downloadDone(bool ok, const std::string& bytes, const std::string& name,
                      const std::string& file, const std::string& pic);

    Settings& settings_;
    std::string serviceUrl_;
    QTabWidget* pages_ = nullptr;
    EmbeddedWB* wb1_ = nullptr;
    EmbeddedWB* wb2_ = nullptr;
    QWidget* progressPanel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* titleBar_ = nullptr;
    std::unique_ptr<skin::SkinDownload> download_;
};

}  // namespace lumo::ui
