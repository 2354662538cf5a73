#pragma once
// The login dialog "用户登录": account name (with the remembered names), password, "记住账号",
// and the links to the service's registration and lost-password pages. Borderless, centred on
// the main window, made once and reused. The login request runs as a job: the dialog keeps
// working and only "登陆" is disabled meanwhile.
#include <QDialog>
#include <QString>

#include "service/account.h"
#include "service/serviceframe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class ServiceRunner;

class Tloginform : public QDialog {
    Q_OBJECT
  public:
    Tloginform(Settings& settings, service::Account& account, ServiceRunner& runner,
               const service::ServiceFrame& frame, QWidget* parent = nullptr);

    QComboBox* user = nullptr;
    QLineEdit* pass = nullptr;
    QCheckBox* remuser = nullptr;
    QPushButton* Button1 = nullptr;    // 登陆
    QPushButton* RzBitBtn1 = nullptr;  // 清除
    QLabel* Label3 = nullptr;          // 免费申请账号
    QLabel* Label4 = nullptr;          // 忘记密码？
    QToolButton* RzShapeButton1 = nullptr;

    // The drop-down filled from userlist; both edits emptied.
    void getuserlist();
    void Button1Click();
    void RzBitBtn1Click();
    void Label3Click();
    void Label4Click();
    void RzShapeButton1Click() { reject(); }

  signals:
    // A login was accepted: the account is set and the name remembered; the dialog has closed.
    void loggedIn();
    // An address of the service to open in the user's web browser.
    void openRequested(const QString& url);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void loginReply(service::LoginResult result, const std::string& name,
                    const std::string& password, unsigned generation);

    Settings& settings_;
    service::Account& account_;
    ServiceRunner& runner_;
    const service::ServiceFrame& frame_;
    // Counts showings: a reply that comes after the dialog was closed is dropped.
    unsigned generation_ = 0;
};

}  // namespace lumo::ui
