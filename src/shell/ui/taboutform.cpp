/*
 * Builds the modal about dialog as one column: the program icon at 48 by 48, the bold name, a
 * version label that stays empty until setVersion fills it, a link to the service's home page, and
 * an OK button that accepts. Its size is fixed at 280 by 200.
 */
#include "shell/ui/taboutform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/ui/appicon.h"
#include "shell/ui/plaintext.h"

#ifndef LUMOPAGE_SERVICE_URL
// Used only when the build defines no service address of its own.
#define LUMOPAGE_SERVICE_URL "http://127.0.0.1:8790/"
#endif

namespace lumo::ui {

Taboutform::Taboutform(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Taboutform"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* pic = new QLabel(this);
    pic->setObjectName(QStringLiteral("Image1"));
    pic->setPixmap(appIcon().pixmap(48, 48));
    pic->setAlignment(Qt::AlignCenter);
    v->addWidget(pic);
    auto* name = new QLabel(QStringLiteral("墨页灯"), this);
    name->setObjectName(QStringLiteral("namel"));
    name->setAlignment(Qt::AlignCenter);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    name->setFont(bold);
    v->addWidget(name);
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("versionl"));
    version_->setAlignment(Qt::AlignCenter);
    makePlainLabel(version_);  // the version text comes from the settings file and the service
    v->addWidget(version_);
    const QString url = QStringLiteral(LUMOPAGE_SERVICE_URL);
    // The address is HTML-escaped before it goes into the anchor, so characters such as & or
    // quotes cannot break the rich-text markup of the link.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), this);
    link->setObjectName(QStringLiteral("linkl"));
    link->setAlignment(Qt::AlignCenter);
    // A click on the link opens it through the desktop's handler instead of only emitting
    // linkActivated.
    link->setOpenExternalLinks(true);
    v->addWidget(link);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("RzBitBtn1"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(ok, 0, Qt::AlignCenter);
    setFixedSize(280, 200);
}

void Taboutform::setVersion(const QString& versionid) {
    version_->setText(QStringLiteral("版本：V") + versionid);
}

}  // namespace lumo::ui
