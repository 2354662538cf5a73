#pragma once
// caplab: the caption text, anti-aliased, with an optional shadow, a colour gradient in one of
// six styles, an optional opaque background and an opacity (0 hides the text).
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "voice/captionstyle.h"

namespace lumo::ui {

class CaptionLabel : public QWidget {
    Q_OBJECT
  public:
    // How far the shadow lies below and to the right of the text.
    static constexpr int kShadowOffset = 2;

    struct Look {
        QFont font;
        QColor color = Qt::red;
        bool shadow = true;
        QColor shadowcolor = Qt::black;
        bool shade = true;
        QColor shadecolor = Qt::white;
        ShadeType shadetype = ShadeType::TopToBottom;
        bool back = false;
        QColor backcolor = Qt::black;
        int opacity = 100;  // 0..100
    };

    explicit CaptionLabel(QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Height of one line of text with its shadow.
    int lineHeight() const;

    // The pixels a paint covers at all (any alpha): what must stay of the see-through window.
    QRegion paintedRegion() const;

    static void paint(QPainter& p, const QRect& rect, const Look& look, const QString& text);
    // The gradient from `from` to `to` over a text box in one of the six styles.
    static QLinearGradient gradient(ShadeType type, const QRectF& box, const QColor& from,
                                    const QColor& to);

  signals:
    // The pointer moved over the text.
    void pointerMoved();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    Look look_;
    QString text_;
};

}  // namespace lumo::ui
