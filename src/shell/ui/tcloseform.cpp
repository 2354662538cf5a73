/*
 * Builds the close prompt and binds each control to a setting. Clicking a radio button or the
 * check box passes the choice to Settings at once through store. Confirming accepts the dialog
 * when it is shown and emits confirmed with the tray choice, while cancelling only rejects.
 * closeset reads the settings back into the controls and runs as the last step of construction.
 */
#include "shell/ui/tcloseform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/settings.h"

namespace lumo::ui {

Tcloseform::Tcloseform(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("Tcloseform"));
    setWindowTitle(QStringLiteral("关闭提示"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    minb_ = new QRadioButton(QStringLiteral("最下化到系统托盘(同时隐藏字幕)"), this);
    minb_->setObjectName(QStringLiteral("minb"));
    quitb_ = new QRadioButton(QStringLiteral("退出程序"), this);
    quitb_->setObjectName(QStringLiteral("quitb"));
    nots_ = new QCheckBox(QStringLiteral("不再提示"), this);
    nots_->setObjectName(QStringLiteral("nots"));
    v->addWidget(minb_);
    v->addWidget(quitb_);
    auto* h = new QHBoxLayout;
    h->addWidget(nots_);
    h->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName(QStringLiteral("RzBitBtn1"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("RzBitBtn2"));
    h->addWidget(ok_);
    h->addWidget(cancel_);
    v->addLayout(h);

    // clicked fires on user clicks only, so the setChecked calls in closeset never write settings
    // back.
    connect(minb_, &QRadioButton::clicked, this, [this] { store(set::closehide, "1"); });
    connect(quitb_, &QRadioButton::clicked, this, [this] { store(set::closehide, "0"); });
    connect(nots_, &QCheckBox::clicked, this,
            [this](bool on) { store(set::closenoqr, on ? "1" : "0"); });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The signal is sent even when the dialog is not open, so a programmatic click on OK still
        // reports the choice.
        if (isVisible()) accept();
        emit confirmed(minb_->isChecked());
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    closeset();
}

void Tcloseform::closeset() {
    // Any value but "1" selects quit.
    const bool toTray = settings_.get(set::closehide) == "1";
    minb_->setChecked(toTray);
    quitb_->setChecked(!toTray);
    nots_->setChecked(settings_.get(set::closenoqr) == "1");
}

void Tcloseform::setTrayAvailable(bool available) {
    minb_->setText(available ? QStringLiteral("最下化到系统托盘(同时隐藏字幕)")
                             : QStringLiteral("最小化到任务栏(同时隐藏字幕)"));
}

void Tcloseform::store(int index, const char* value) {
    // writesetx is called right after put for the same index, so each click is handed on at once
    // rather than waiting for OK.
    settings_.put(index, value);
    settings_.writesetx(index);
}

}  // namespace lumo::ui
