/*
 * Builds and drives the borderless login dialog. The constructor lays out a home-made title strip,
 * the name drop-down, the password field, the two link labels and the buttons, and connects the
 * buttons to their handlers. Each showing refills the names and centres the dialog. Each hiding
 * bumps generation_ and empties the password, so a reply that comes after the dialog closed is
 * ignored. Button1Click sends the GBK-converted name and password through the ServiceRunner, and
 * loginReply handles the answer back on the GUI thread. An event filter turns Enter in the
 * password field and left releases on the link labels into clicks.
 */
#include "service/ui/tloginform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "service/servicetexts.h"
#include "service/ui/servicerunner.h"
#include "service/ui/uihelpers.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {
namespace {

// Only looks like a web link and has no click handling of its own. Callers install the dialog's
// event filter on it, and the release becomes Label3Click or Label4Click.
QLabel* linkLabel(QWidget* parent, const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromUtf8(name));
    makePlainLabel(l);
    l->setStyleSheet(QStringLiteral("color: #1060c0; text-decoration: underline;"));
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

}  // namespace

Tloginform::Tloginform(Settings& settings, service::Account& account, ServiceRunner& runner,
                       const service::ServiceFrame& frame, QWidget* parent)
    : QDialog(parent), settings_(settings), account_(account), runner_(runner), frame_(frame) {
    setObjectName(QStringLiteral("Tloginform"));
    setWindowTitle(QStringLiteral("用户登录"));
    // Without the system title bar, the constructor builds its own caption strip with a close
    // button, and paintEvent draws the border.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setFixedSize(300, 190);

    auto* outer = new QVBoxLayout(this);
    // The one-pixel margins leave room for the edge paintEvent draws around the whole dialog.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("titlep"));
    title->setFixedHeight(24);
    title->setStyleSheet(
        QStringLiteral("#titlep { background: #3a6ea5; } QLabel { color: white; }"));
    auto* th = new QHBoxLayout(title);
    th->setContentsMargins(8, 0, 4, 0);
    auto* caption = new QLabel(QStringLiteral("用户登录"), title);
    makePlainLabel(caption);
    th->addWidget(caption, 1);
    RzShapeButton1 = new QToolButton(title);
    RzShapeButton1->setObjectName(QStringLiteral("RzShapeButton1"));
    RzShapeButton1->setText(QStringLiteral("×"));
    RzShapeButton1->setAutoRaise(true);
    RzShapeButton1->setFixedSize(18, 18);
    th->addWidget(RzShapeButton1);
    outer->addWidget(title);

    auto* body = new QWidget(this);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(24, 14, 24, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto* l1 = new QLabel(QStringLiteral("账号："), body);
    l1->setObjectName(QStringLiteral("Label1"));
    auto* l2 = new QLabel(QStringLiteral("密码："), body);
    l2->setObjectName(QStringLiteral("Label2"));
    user = new QComboBox(body);
    user->setObjectName(QStringLiteral("user"));
    user->setEditable(true);
    // Enter in the name field does nothing: it neither logs in nor adds to the list.
    user->setInsertPolicy(QComboBox::NoInsert);
    pass = new QLineEdit(body);
    pass->setObjectName(QStringLiteral("pass"));
    pass->setEchoMode(QLineEdit::Password);
    pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    // Filtered so eventFilter can catch Enter before the line edit sees it.
    pass->installEventFilter(this);
    Label3 = linkLabel(body, "Label3", "免费申请账号");
    Label4 = linkLabel(body, "Label4", "忘记密码？");
    Label3->installEventFilter(this);
    Label4->installEventFilter(this);
    remuser = new QCheckBox(QStringLiteral("记住账号"), body);
    remuser->setObjectName(QStringLiteral("remuser"));
    // Whether the name is remembered after an accepted login follows this box, which starts
    // checked.
    remuser->setChecked(true);
    grid->addWidget(l1, 0, 0);
    grid->addWidget(user, 0, 1);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(l2, 1, 0);
    grid->addWidget(pass, 1, 1);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(remuser, 2, 1);

    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("登陆"), body);
    Button1->setObjectName(QStringLiteral("Button1"));
    RzBitBtn1 = new QPushButton(QStringLiteral("清除"), body);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    for (QPushButton* b : {Button1, RzBitBtn1}) {
        // Enter reaches "登陆" only from the password field (passKeyPress).
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 3, 1);
    outer->addWidget(body, 1);

    connect(Button1, &QPushButton::clicked, this, &Tloginform::Button1Click);
    connect(RzBitBtn1, &QPushButton::clicked, this, &Tloginform::RzBitBtn1Click);
    connect(RzShapeButton1, &QToolButton::clicked, this, &Tloginform::RzShapeButton1Click);
}

// service::getuserlist splits the stored userlist setting into names kept as GBK bytes, and each
// is converted for display. The edit text is emptied afterwards because adding the first item
// makes it current, and it would otherwise show in the field.
void Tloginform::getuserlist() {
    user->clear();
    for (const std::string& name : service::getuserlist(settings_.get(set::userlist)))
        user->addItem(fromGbk(name));
    user->setEditText(QString());
    pass->clear();
}

void Tloginform::Button1Click() {
    const std::string name = toGbk(user->currentText());
    const std::string password = toGbk(pass->text());
    // An empty name or password sends nothing and shows no message.
    if (name.empty() || password.empty()) return;
    // Stays disabled until loginReply, so this dialog sends one request at a time. Enter also goes
    // through this button, and clicking a disabled button does nothing.
    Button1->setEnabled(false);
    const unsigned generation = generation_;
    // The frame is copied into the job because the work runs on another thread. Passing this as
    // context drops the reply if the dialog is destroyed. A postLogin that throws arrives as
    // NoConnection.
    runner_.run<service::LoginResult>(
        [frame = frame_, name, password] { return service::postLogin(frame, name, password); },
        this,
        [this, name, password, generation](service::LoginResult result) {
            loginReply(result, name, password, generation);
        },
        service::LoginResult::NoConnection);
}

void Tloginform::loginReply(service::LoginResult result, const std::string& name,
                            const std::string& password, unsigned generation) {
    // Re-enabled before the staleness check, so even a reply that is thrown away leaves the button
    // usable.
    Button1->setEnabled(true);
    // Closed meanwhile: the person gave up on this login.
    if (generation != generation_ || !isVisible()) return;
    switch (result) {
        // Silent: the fields keep their contents and the person can press "登陆" again.
        case service::LoginResult::NoConnection:
            return;
        case service::LoginResult::Rejected:
            tsxx(QString::fromUtf8(service::text::kLoginWrong), this);
            return;
        case service::LoginResult::Accepted:
            // The account is set before accept() hides the dialog, so anyone receiving loggedIn
            // already sees it. accept() also triggers hideEvent, which bumps generation_.
            service::loginAccepted(account_, settings_, name, password, remuser->isChecked());
            pass->clear();
            accept();
            emit loggedIn();
            return;
    }
}

// Forgets the typed name from the remembered list, then refills the list, which also empties both
// fields. An empty name does nothing.
void Tloginform::RzBitBtn1Click() {
    const std::string name = toGbk(user->currentText());
    if (name.empty()) return;
    service::removeRememberedName(settings_, name);
    getuserlist();
}

// The dialog only emits the address, converted from GBK; whoever receives openRequested decides
// how to open it.
void Tloginform::Label3Click() {
    emit openRequested(fromGbk(frame_.url(service::address::registration)));
}

void Tloginform::Label4Click() {
    emit openRequested(fromGbk(frame_.url(service::address::lostpassword)));
}

// Runs on every showing because the dialog is reused. For example, a 300×190 dialog has rect
// centre (149,94), so with the owner's frame centred at (500,400) it moves to (351,306).
void Tloginform::showEvent(QShowEvent* event) {
    // FormShow.
    getuserlist();
    Button1->setEnabled(true);
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - rect().center());
    user->setFocus();
    QDialog::showEvent(event);
}

void Tloginform::hideEvent(QHideEvent* event) {
    // Every way of closing (login accepted, ×, Escape) gets here. Any reply still pending then
    // carries an older generation, and loginReply drops it.
    ++generation_;
    pass->clear();
    QDialog::hideEvent(event);
}

bool Tloginform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pass && event->type() == QEvent::KeyPress) {
        // passKeyPress: Enter logs in, and the key goes no further.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Goes through Button1Click, including its empty-field check, and does nothing while a
            // request keeps the button disabled.
            Button1->click();
            return true;
        }
    } else if ((watched == Label3 || watched == Label4) &&
               event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label3)
            Label3Click();
        else
            Label4Click();
        // Consuming the release keeps the label from handling it further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Fills the background and then draws a one-pixel frame in the title strip's colour. Shrinking the
// rectangle by one keeps the right and bottom lines inside the widget.
void Tloginform::paintEvent(QPaintEvent* event) {
    // A borderless window draws its own edge.
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(QColor(0x3a, 0x6e, 0xa5));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QDialog::paintEvent(event);
}

}  // namespace lumo::ui
