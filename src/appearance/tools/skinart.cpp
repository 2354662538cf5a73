// skinart: draws the pictures of the shipped skins (data/skins/<name>/) from fixed random
// seeds, so they can be made again and changed by changing this file. The pictures are
// committed; the build only assembles them with lumoskin.
// Usage: skinart DATA_SKINS_FOLDER
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Same value as lumo::skin::kMaroon. The corner and stroke pieces paint it wherever the window
// must show nothing.
constexpr QRgb kMaroon = 0xFF800000;

// Untouched pixels stay transparent. setPixel on this format stores premultiplied values exactly
// as given.
QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// A smooth noise line: values in about -1..1, continuing without a seam after `period`.
std::vector<double> noiseLine(int n, int period, int octaves, quint32 seed) {
    QRandomGenerator rng(seed);
    std::vector<double> out(n, 0.0);
    double amp = 1.0, total = 0;
    // Each octave sets random knots every step pixels and joins them with smoothstep s = f²(3 −
    // 2f), which is flat at each knot. The next octave halves both step and weight. With period
    // 180 and five octaves, the steps are 180, 90, 45, 22 and 11, and the weights sum to 1.9375.
    for (int o = 0; o < octaves; ++o) {
        const int step = std::max(2, period >> o);
        // There are enough knots for k[i + 1] to exist at the last x, since i is at most (n − 1) /
        // step.
        const int knots = n / step + 3;
        std::vector<double> k(knots);
        for (auto& v : k) v = rng.generateDouble() * 2 - 1;
        for (int x = 0; x < n; ++x) {
            const double t = double(x) / step;
            const int i = int(t);
            const double f = t - i, s = f * f * (3 - 2 * f);
            out[x] += amp * (k[i] * (1 - s) + k[i + 1] * s);
        }
        total += amp;
        amp *= 0.5;
    }
    // Stretched to the full range, so amplitudes below mean what they say.
    double most = 1e-9;
    // Dividing by the largest magnitude makes the extreme value exactly ±1. most starts above zero
    // so that a flat line does not divide by zero.
    for (auto& v : out) most = std::max(most, std::abs(v / total));
    for (auto& v : out) v = v / total / most;
    return out;
}

// Fades the picture's alpha from nothing at `from` to full at `to` (x positions).
void fadeLeft(QImage& img, int from, int to) {
    QPainter p(&img);
    // DestinationIn keeps the picture's colour and multiplies its alpha by the gradient's alpha.
    // Everything left of from vanishes, and everything right of to stays unchanged.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient g(from, 0, to, 0);
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(img.rect(), g);
}

// A few passes of a box blur over every channel (premultiplied).
void blur(QImage& img, int radius, int passes) {
    const int w = img.width(), h = img.height();
    std::vector<int> acc(4);
    for (int pass = 0; pass < passes; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            // Each direction reads from a copy, so averages come from unchanged pixels rather than
            // from ones this pass has already written.
            QImage src = img.copy();
            const int n = dir == 0 ? w : h, lines = dir == 0 ? h : w;
            for (int l = 0; l < lines; ++l) {
                for (int i = 0; i < n; ++i) {
                    int sum[4] = {0, 0, 0, 0}, count = 0;
                    for (int d = -radius; d <= radius; ++d) {
                        // Positions past an edge repeat the edge pixel. So count is always 2 ×
                        // radius + 1 (3 for radius 1), and borders neither darken nor fade.
                        const int j = std::clamp(i + d, 0, n - 1);
                        const QRgb c = dir == 0 ? src.pixel(j, l) : src.pixel(l, j);
                        sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
                        sum[3] += qAlpha(c), ++count;
                    }
                    const QRgb c =
                        qRgba(sum[0] / count, sum[1] / count, sum[2] / count, sum[3] / count);
                    if (dir == 0)
                        img.setPixel(i, l, c);
                    else
                        img.setPixel(l, i, c);
                }
            }
        }
    }
}

// Draws a soft white disc: full alpha at the centre, two thirds at 60 % of the radius and zero at
// the rim. For example, alpha 150 gives 100 at 0.6 r.
void puff(QPainter& p, QPointF c, double r, int alpha) {
    QRadialGradient g(c, r);
    g.setColorAt(0, QColor(255, 255, 255, alpha));
    g.setColorAt(0.6, QColor(255, 255, 255, alpha * 2 / 3));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

// Rounded corner pieces: outside the arc the see-through colour, the arc in the border colour,
// inside clear (the panels beneath show). `corner` 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right.
QImage corner(int size, QColor border, int which) {
    QImage img = canvas(size, size);
    const double r = size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance from the arc's centre, for the top-left corner.
            const int cx = (which == 1 || which == 3) ? size - 1 - x : x;
            const int cy = (which == 2 || which == 3) ? size - 1 - y : y;
            // Distances are measured from pixel centres. With size 6, pixel (0, 0) lies 7.78 away,
            // beyond r = 6, so it is maroon; pixel (5, 5) lies 0.71 away and stays clear. The band
            // from 4.7 to 6 takes the border colour.
            const double d = std::hypot(r - cx - 0.5, r - cy - 0.5);
            if (d > r) {
                img.setPixel(x, y, kMaroon);
            } else if (d > r - 1.3) {
                img.setPixel(x, y, border.rgb());
            }
        }
    }
    return img;
}

bool save(const QImage& img, const QString& path, const char* format = nullptr, int q = -1) {
    // With no format, Qt picks one from the file's suffix, and q −1 keeps its default quality. A
    // failure is reported and returned, not fatal.
    if (!img.save(path, format, q)) {
        std::fprintf(stderr, "skinart: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// --- 晴空: clouds on a sky strip ------------------------------------------------------------

QImage clouds(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A pale sun behind the clouds.
    QRadialGradient sun(QPointF(w * 0.78, h * 0.30), h * 0.9);
    sun.setColorAt(0, QColor(255, 250, 225, 200));
    sun.setColorAt(0.25, QColor(255, 246, 210, 90));
    sun.setColorAt(1, QColor(255, 246, 210, 0));
    p.fillRect(img.rect(), sun);
    QRandomGenerator rng(20240611);
    struct Cloud {
        double x, y, width;
        int alpha;
    };
    // Each cloud gives a centre (fractions of width and height), a width as a fraction of the
    // strip, and an alpha. Its puffs use three quarters of that alpha, so 210 gives 157.
    const Cloud cloudsAt[] = {{0.30, 0.78, 0.22, 150},
                              {0.55, 0.55, 0.30, 210},
                              {0.86, 0.70, 0.26, 230},
                              {0.70, 0.92, 0.34, 200},
                              {0.98, 0.40, 0.16, 170}};
    for (const Cloud& c : cloudsAt) {
        const double cw = c.width * w;
        for (int i = 0; i < 16; ++i) {
            const double t = rng.generateDouble();
            const double x = c.x * w + (t - 0.5) * cw;
            // The bulge peaks at the cloud's middle (t = 0.5), so middle puffs rise higher and
            // grow larger. Radii run from about 8.5 pixels at an end to about 37.8 at the middle
            // for h = 121.
            const double bulge = std::sin(t * M_PI);
            const double y = c.y * h - bulge * h * 0.18 * rng.generateDouble();
            const double r = h * (0.10 + 0.16 * bulge) * (0.7 + 0.5 * rng.generateDouble());
            puff(p, QPointF(x, y), r, c.alpha * 3 / 4);
        }
    }
    p.end();
    fadeLeft(img, 0, w / 3);
    return img;
}

// --- 夜幕: moon, stars and far hills --------------------------------------------------------

QImage night(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(7771);
    // Stars stay in the top three quarters of the strip. Every eleventh star (i = 0, 11, … 88,
    // nine in all) can reach radius 2.1 instead of 1.3.
    for (int i = 0; i < 90; ++i) {
        const QPointF at(rng.bounded(w), rng.bounded(h * 0.75));
        const double r = 0.5 + rng.generateDouble() * (i % 11 == 0 ? 1.6 : 0.8);
        const int a = 70 + rng.bounded(150);
        QRadialGradient g(at, r * 2.5);
        g.setColorAt(0, QColor(235, 240, 255, a));
        g.setColorAt(0.35, QColor(220, 230, 255, a / 2));
        g.setColorAt(1, QColor(200, 215, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(at, r * 2.5, r * 2.5);
    }
    // The crescent with a soft halo.
    const QPointF moon(w * 0.80, h * 0.36);
    const double mr = h * 0.20;
    QRadialGradient halo(moon, mr * 3.2);
    halo.setColorAt(0, QColor(255, 236, 190, 70));
    halo.setColorAt(1, QColor(255, 236, 190, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, mr * 3.2, mr * 3.2);
    QPainterPath disc, bite;
    disc.addEllipse(moon, mr, mr);
    // The crescent is the disc minus a slightly smaller disc shifted right and up, so the lit part
    // faces left and down.
    bite.addEllipse(moon + QPointF(mr * 0.42, -mr * 0.22), mr * 0.92, mr * 0.92);
    p.setBrush(QColor(250, 232, 182));
    p.drawPath(disc.subtracted(bite));
    // Two ranges of hills, the nearer darker.
    struct Range {
        double base, height;
        QColor color;
        quint32 seed;
    };
    const Range ranges[] = {{0.80, 0.26, QColor(70, 86, 110, 110), 31},
                            {0.92, 0.22, QColor(40, 50, 66, 170), 57}};
    for (const Range& r : ranges) {
        // w + 1 samples make n[x] exist at x = w. The factor 0.5 + 0.6 n runs from −0.1 to 1.1, so
        // a ridge can dip just below its base line or rise 10 % above its nominal height.
        const auto n = noiseLine(w + 1, 180, 5, r.seed);
        QPainterPath hill;
        hill.moveTo(0, h);
        for (int x = 0; x <= w; x += 2)
            hill.lineTo(x, h * r.base - h * r.height * (0.5 + 0.6 * n[x]));
        hill.lineTo(w, h);
        hill.closeSubpath();
        p.setBrush(r.color);
        p.drawPath(hill);
    }
    p.end();
    fadeLeft(img, 0, w * 2 / 5);
    return img;
}

// --- 水墨: paper, mountains, brush strokes and a seal --------------------------------------

QImage paper(int size) {
    // The picture is opaque because it is saved as JPEG, which has no alpha.
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(QColor(242, 235, 218));
    QRandomGenerator rng(1234);
    // Fine grain.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // All three channels shift by the same −4 to 4, so the grain varies lightness, not
            // hue.
            const int d = int(rng.bounded(9)) - 4;
            const QColor c = img.pixelColor(x, y);
            img.setPixelColor(
                x, y,
                QColor(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255),
                       std::clamp(c.blue() + d, 0, 255)));
        }
    // Fibres, drawn again one tile over so the picture tiles without a seam.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 140; ++i) {
        const QPointF a(rng.bounded(size), rng.bounded(size));
        const double angle = rng.generateDouble() * 2 * M_PI, len = 6 + rng.bounded(26);
        const QPointF b = a + QPointF(std::cos(angle) * len, std::sin(angle) * len);
        const QPointF c = (a + b) / 2 + QPointF(rng.bounded(9) - 4, rng.bounded(9) - 4);
        const bool dark = rng.bounded(3) == 0;
        QColor col = dark ? QColor(196, 182, 150, 60 + rng.bounded(50))
                          : QColor(255, 252, 244, 90 + rng.bounded(80));
        p.setPen(QPen(col, 0.5 + rng.generateDouble() * 0.8));
        // There are nine copies, at offsets of −size, 0 and +size in each direction; only the
        // parts that land inside the tile show.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                QPainterPath path(a + QPointF(dx * size, dy * size));
                path.quadTo(c + QPointF(dx * size, dy * size), b + QPointF(dx * size, dy * size));
                p.drawPath(path);
            }
    }
    return img;
}

QImage mountains(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // base and height are fractions of h, start is the fraction of w where the ridge begins, and
    // ink and alpha set the grey and opacity at its top.
    struct Ridge {
        double base, height, start;
        int ink, alpha;
        quint32 seed;
        int period;
    };
    // Far to near: lighter and higher first, darker and lower after.
    const Ridge ridges[] = {{0.55, 0.50, 0.30, 140, 95, 11, 150},
                            {0.76, 0.52, 0.22, 95, 150, 23, 110},
                            {0.98, 0.42, 0.48, 45, 215, 47, 80}};
    for (const Ridge& r : ridges) {
        const auto n = noiseLine(w + 1, r.period, 5, r.seed);
        QPainterPath path;
        path.moveTo(w * r.start, h);
        for (int x = int(w * r.start); x <= w; x += 2) {
            // Peaks rise towards the right, where nothing covers them.
            const double rise =
                std::clamp((double(x) / w - r.start) / (1 - r.start) * 1.4, 0.0, 1.0);
            path.lineTo(x, h * r.base - h * r.height * rise * (0.55 + 0.55 * n[x]));
        }
        path.lineTo(w, h);
        path.closeSubpath();
        // Ink at the ridge, thinning to mist below.
        QLinearGradient g(0, h * (r.base - r.height), 0, h);
        g.setColorAt(0, QColor(r.ink, r.ink, r.ink - 4, r.alpha));
        g.setColorAt(0.55, QColor(r.ink + 30, r.ink + 30, r.ink + 24, r.alpha / 3));
        g.setColorAt(1, QColor(r.ink + 40, r.ink + 40, r.ink + 34, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(path);
    }
    // A pair of birds far off.
    p.setPen(QPen(QColor(50, 46, 42, 200), 1.2));
    p.setBrush(Qt::NoBrush);
    for (QPointF b : {QPointF(w * 0.50, h * 0.28), QPointF(w * 0.545, h * 0.20)}) {
        // Each bird is two curves 10 pixels wide whose middles lift 3 pixels, forming a shallow M
        // around point b.
        QPainterPath bird(b - QPointF(5, 0));
        bird.quadTo(b - QPointF(2.5, 3), b);
        bird.quadTo(b + QPointF(2.5, -3), b + QPointF(5, 0));
        p.drawPath(bird);
    }
    p.end();
    // The blur softens the ridges and birds first. The fade then runs from 102 to 306 pixels of
    // the 680-pixel width.
    blur(img, 1, 1);
    fadeLeft(img, int(w * 0.15), int(w * 0.45));
    return img;
}

// A dry brush stroke along the window's edge: outside it (row 0 side) see-through, the stroke,
// then clear. Horizontal; the vertical ones are this turned.
QImage stroke(int length, int depth, quint32 seed) {
    QImage img = canvas(length, depth);
    // The edge, width and row noise use seed, seed + 1 and seed + 10 + row, so each of the four
    // strokes has its own shape.
    const auto outer = noiseLine(length, 70, 4, seed);
    const auto width = noiseLine(length, 160, 4, seed + 1);
    // Each row of the brush drags its own streaks: dry gaps along the stroke.
    std::vector<std::vector<double>> rows;
    for (int y = 0; y < depth; ++y) rows.push_back(noiseLine(length, 45, 3, seed + 10 + y));
    for (int x = 0; x < length; ++x) {
        const double o = 1.1 + 1.1 * outer[x];  // ragged outer edge, 0..2.2
        const double t = 4.4 + 1.4 * width[x];  // stroke width, 3..5.8
        for (int y = 0; y < depth; ++y) {
            // For example, with o = 1.1 and t = 4.4, row 0 is maroon, rows 1 to 4 are ink (row 4
            // has inside = 1, still full), and rows 5 to 7 stay clear.
            if (y + 0.5 < o) {
                img.setPixel(x, y, kMaroon);
                continue;
            }
            const double inside = (o + t) - (y + 0.5);
            if (inside <= 0) continue;
            // 0.86 + 0.4 n reaches full ink at n = 0.35 and 0.46 at n = −1, so a row thins to
            // about half where its noise is low.
            const double dry = std::clamp(0.86 + 0.4 * rows[y][x], 0.3, 1.0);
            // Softens the inner side: the last partly covered pixel gets alpha in proportion to
            // how much of it lies inside.
            const double edge = std::clamp(inside, 0.0, 1.0);
            const int a = int(255 * dry * edge);
            img.setPixel(x, y, qPremultiply(qRgba(30, 27, 25, a)));
        }
    }
    return img;
}

QImage seal(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor red(178, 44, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2.5, 2.5);
    QFont f(QStringLiteral("Noto Serif CJK SC"));
    f.setStyleName(QStringLiteral("Bold"));
    f.setBold(true);
    // The pixel size is 14 for the 20-wide seal, and each character is centred in its own half of
    // the height.
    f.setPixelSize(int(w * 0.72));
    p.setFont(f);
    p.setPen(QColor(246, 236, 214));
    p.drawText(QRectF(0, 1, w, h / 2.0), Qt::AlignCenter, QStringLiteral("墨"));
    p.drawText(QRectF(0, h / 2.0 - 1, w, h / 2.0), Qt::AlignCenter, QStringLiteral("页"));
    p.end();
    // Worn: a few specks of the paper in the red, a rough rim.
    QRandomGenerator rng(99);
    // There are w × h / 9 random picks, 80 for 20 × 36. The same pixel can be picked again and
    // fade further.
    for (int i = 0; i < w * h / 9; ++i) {
        const int x = rng.bounded(w), y = rng.bounded(h);
        const bool rim = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
        // Rim pixels within 2 of the edge always keep 40/255 of their alpha. Others, one time in
        // six, keep 150/255. The colour is unpremultiplied and then premultiplied again with the
        // new alpha, so the red stays the same.
        if (rim || rng.bounded(6) == 0) {
            const QRgb c = img.pixel(x, y);
            img.setPixel(
                x, y,
                qPremultiply(qRgba(qRed(qUnpremultiply(c)), qGreen(qUnpremultiply(c)),
                                   qBlue(qUnpremultiply(c)), qAlpha(c) * (rim ? 40 : 150) / 255)));
        }
    }
    return img;
}

// A GIF of up to four colours, the first see-through. Qt writes no GIFs: this writes the
// codes uncompressed (a clear code before the table would widen them).
QByteArray gif4(const QImage& indexed, const QVector<QRgb>& colours) {
    // Writes the header, the little-endian screen size and global table, the transparency
    // extension, an image descriptor covering the whole picture, the LZW data in sub-blocks, and
    // finally the trailer.
    QByteArray out("GIF89a");
    auto le16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    le16(indexed.width());
    le16(indexed.height());
    out.append(char(0x81));  // global table of 4 colours
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 4; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);  // colour 0 see-through
    out.append(char(0x2C));
    le16(0);
    le16(0);
    le16(indexed.width());
    le16(indexed.height());
    out.append(char(0));
    // With minimum code size 2, codes 0 to 3 are pixels, 4 is clear and 5 is end. Codes start 3
    // bits wide, and the first table entry a decoder adds is 6.
    out.append(char(2));  // minimum code size
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code) {
        // Codes are packed least significant bit first. Clear 4, then pixel 1, then pixel 2 give 4
        // + 8 + 128 = 140 after nine bits, so byte 140 goes out and one bit waits.
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int run = 0;
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x) {
            // After a clear, the first pixel adds no entry and the second adds entry 6. The next
            // free code therefore stays below 8 and every code keeps 3 bits; a third pixel would
            // add 7 and make the decoder read 4 bits.
            if (run == 0) put(4);  // clear
            put(indexed.pixelIndex(x, y));
            run = (run + 1) % 2;
        }
    put(5);  // end
    if (count > 0) data.append(char(bits & 0xFF));
    // Each sub-block holds at most 255 bytes after its length byte, and the zero length written
    // after them ends the image data.
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(char(0x3B));
    return out;
}

// The skin list's delete icon: a red disc with a white cross.
QByteArray deleteIcon() {
    const int n = 14;
    QImage img = canvas(n, n);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd2, 0x4b, 0x45));
    p.drawEllipse(QRectF(0.5, 0.5, n - 1, n - 1));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(n - 4.5, n - 4.5));
    p.drawLine(QPointF(n - 4.5, 4.5), QPointF(4.5, n - 4.5));
    p.end();
    // Entries 0 and 2 are both white, but only 0 is see-through, so the cross uses 2.
    const QVector<QRgb> colours{qRgb(255, 255, 255), qRgb(0xd2, 0x4b, 0x45), qRgb(255, 255, 255),
                                qRgb(0xe8, 0x9a, 0x95)};
    QImage indexed(n, n, QImage::Format_Indexed8);
    indexed.setColorTable(colours);
    // Alpha below 90 maps to the see-through entry 0. Green above 200 picks the white cross.
    // Partial alpha below 200, or green above 120, picks the light edge entry 3. Everything else
    // is full red.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const QRgb c = qUnpremultiply(img.pixel(x, y));
            int index = 0;
            if (qAlpha(c) >= 90) {
                if (qGreen(c) > 200)
                    index = 2;
                else if (qAlpha(c) < 200 || qGreen(c) > 120)
                    index = 3;
                else
                    index = 1;
            }
            indexed.setPixel(x, y, uint(index));
        }
    return gif4(indexed, colours);
}

// Rotates clockwise. At 180 the see-through side of a 1400 × 8 stroke moves to the bottom. At 270
// and 90, a 1000 × 8 stroke becomes 8 × 1000 with that side on the left and on the right
// respectively.
QImage turned(const QImage& img, int degrees) {
    QTransform t;
    t.rotate(degrees);
    return img.transformed(t);
}

}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication must exist before the seal's text can be drawn with a font.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skinart DATA_SKINS_FOLDER\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char* d : {"light", "dark", "ink"}) root.mkpath(QString::fromLatin1(d));
    auto at = [&root](const char* path) { return root.filePath(QString::fromLatin1(path)); };
    // ok collects every result with &=, so one failed picture does not stop the others, and the
    // exit status is 1 if any failed.
    bool ok = true;
    // The chrome strip is 121 pixels high: a 5-pixel margin, the frame's line and the title
    // row, tabs and command bar (22 + 38 + 55).
    ok &= save(clouds(560, 121), at("light/clouds.png"));
    const QColor lightBorder(0x86, 0xa6, 0xcc);
    ok &= save(corner(6, lightBorder, 0), at("light/corner-tl.png"));
    ok &= save(corner(6, lightBorder, 1), at("light/corner-tr.png"));
    ok &= save(corner(6, lightBorder, 2), at("light/corner-bl.png"));
    ok &= save(corner(6, lightBorder, 3), at("light/corner-br.png"));

    ok &= save(night(620, 121), at("dark/night.png"));
    const QColor darkBorder(0x0c, 0x0e, 0x11);
    ok &= save(corner(6, darkBorder, 0), at("dark/corner-tl.png"));
    ok &= save(corner(6, darkBorder, 1), at("dark/corner-tr.png"));
    ok &= save(corner(6, darkBorder, 2), at("dark/corner-bl.png"));
    ok &= save(corner(6, darkBorder, 3), at("dark/corner-br.png"));

    ok &= save(paper(256), at("ink/paper.jpg"), "JPEG", 90);
    ok &= save(mountains(680, 124), at("ink/mountains.png"));
    ok &= save(seal(20, 36), at("ink/seal.png"));
    const QImage top = stroke(1400, 8, 501);
    ok &= save(top, at("ink/stroke-top.png"));
    ok &= save(turned(stroke(1400, 8, 733), 180), at("ink/stroke-bottom.png"));
    ok &= save(turned(stroke(1000, 8, 919), 270), at("ink/stroke-left.png"));
    ok &= save(turned(stroke(1000, 8, 1187), 90), at("ink/stroke-right.png"));
    QFile del(at("del.gif"));
    // gif4's bytes go straight to the file; the write counts as done when any byte was written.
    ok &= del.open(QIODevice::WriteOnly) && del.write(deleteIcon()) > 0;
    return ok ? 0 : 1;
}
