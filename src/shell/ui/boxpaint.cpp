/*
 * Gives both message boxes their shared look and places them. The look is a gradient painted
 * diagonally from the top-left to the bottom-right corner, plus a 24-pixel standard information or
 * question icon at (16,16). Placement centres the box over its owner window.
 */
#include "shell/ui/boxpaint.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace lumo::ui {

void paintBoxBackground(QWidget* box) {
    QPainter p(box);
    QLinearGradient g(0, 0, box->width(), box->height());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(166, 202, 240));  // sky blue
    p.fillRect(box->rect(), g);
}

QLabel* makeBoxPicture(QWidget* box, bool question) {
    auto* pic = new QLabel(box);
    pic->setObjectName(QStringLiteral("Image1"));
    const auto icon = box->style()->standardIcon(question ? QStyle::SP_MessageBoxQuestion
                                                          : QStyle::SP_MessageBoxInformation);
    pic->setPixmap(icon.pixmap(24, 24));
    pic->setGeometry(16, 16, 24, 24);
    return pic;
}

void centreBoxOn(QWidget* box, QWidget* owner) {
    QRect area;
    // A hidden or absent owner falls back to the primary screen's work area; with no screen at
    // all, the box stays where it is.
    if (owner && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
    } else {
        return;
    }
    // Uses the box's current size, so the box must already be sized. With an area of 0,0 1920x1040
    // and a 300x120 box, the centre (959,519) minus (150,60) puts the box at (809,459).
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
}

}  // namespace lumo::ui
