// Draws the four pictures of the demo catalogue (grocery.png, beverages.png,
// pharmacy.png, office.png): a flat object on a tinted rounded tile. Build and
// run once when they change:
//   g++ -std=c++20 -fPIC draw_demo_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_demo
//   QT_QPA_PLATFORM=offscreen /tmp/draw_demo .
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// The side of each square picture in pixels. The tile follows it, but the objects are drawn at
// fixed coordinates meant for 256, so a new value would not scale them.
constexpr int kSize = 256;

// Covers nearly the whole picture, so each draw function calls it before painting its object. It
// paints with fillPath alone, leaving the painter's pen and brush as they were.
void tile(QPainter &p, QColor top, QColor bottom)
{
    QLinearGradient fill(0, 0, 0, kSize);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 40, 40);
    p.fillPath(path, fill);
}

// A sack of grain with a tied neck and a few grains beside it.
void grocery(QPainter &p)
{
    tile(p, QColor(0xFF, 0xF3, 0xE0), QColor(0xFF, 0xE0, 0xB2));
    QPainterPath sack;
    sack.moveTo(92, 92);
    // Both sides mirror each other about x = 128: 92 pairs with 164, 52 with 204, 48 with 208 and
    // 80 with 176. Move a point together with its partner.
    sack.cubicTo(52, 130, 48, 200, 80, 214);
    sack.lineTo(176, 214);
    sack.cubicTo(208, 200, 204, 130, 164, 92);
    sack.closeSubpath();
    p.fillPath(sack, QColor(0xC8, 0x9B, 0x5E));
    p.setBrush(QColor(0xA6, 0x7C, 0x45));
    // A new painter has a black pen that would outline the shapes below; fillPath ignores the pen,
    // so the sack did not need this.
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(88, 78, 80, 20), 8, 8);
    p.setBrush(QColor(0xFF, 0xF8, 0xE1));
    p.drawEllipse(QRectF(98, 48, 60, 36));
    p.setBrush(QColor(0x8D, 0x6E, 0x63));
    p.drawRoundedRect(QRectF(100, 140, 56, 40), 8, 8);
    p.setBrush(QColor(0xFF, 0xF8, 0xE1));
    for (QPointF at : {QPointF(196, 206), QPointF(210, 196), QPointF(204, 214)})
        p.drawEllipse(at, 6, 4);
}

// A bottle with a label and a glass beside it.
void beverages(QPainter &p)
{
    tile(p, QColor(0xE0, 0xF7, 0xFA), QColor(0xB2, 0xEB, 0xF2));
    p.setPen(Qt::NoPen);
    QPainterPath bottle;
    bottle.moveTo(98, 40);
    bottle.lineTo(122, 40);
    bottle.lineTo(122, 84);
    // The shoulder, mirrored about x = 110 by the curve that closes the left side.
    bottle.cubicTo(150, 96, 150, 110, 150, 130);
    bottle.lineTo(150, 210);
    bottle.quadTo(150, 220, 140, 220);
    bottle.lineTo(80, 220);
    bottle.quadTo(70, 220, 70, 210);
    bottle.lineTo(70, 130);
    bottle.cubicTo(70, 110, 70, 96, 98, 84);
    bottle.closeSubpath();
    p.fillPath(bottle, QColor(0x00, 0x83, 0x8F));
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawRect(QRectF(94, 30, 32, 14));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(74, 140, 72, 40), 6, 6);
    p.setBrush(QColor(0x00, 0x83, 0x8F));
    p.drawRect(QRectF(86, 156, 48, 8));
    QPainterPath glass;
    glass.moveTo(164, 140);
    glass.lineTo(212, 140);
    glass.lineTo(204, 220);
    glass.lineTo(172, 220);
    glass.closeSubpath();
    p.fillPath(glass, QColor(255, 255, 255, 170));
    QPainterPath drink;
    // The glass narrows by 8 on each side over 80 of height, so at y = 170, 30 down, its edges are
    // 3 further in: 164 + 3 = 167 and 212 - 3 = 209.
    drink.moveTo(167, 170);
    drink.lineTo(209, 170);
    drink.lineTo(204, 220);
    drink.lineTo(172, 220);
    drink.closeSubpath();
    p.fillPath(drink, QColor(0xFF, 0xA7, 0x26));
}

// A first-aid box with a cross and a capsule.
void pharmacy(QPainter &p)
{
    tile(p, QColor(0xE8, 0xF5, 0xE9), QColor(0xC8, 0xE6, 0xC9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6D, 0x4C, 0x41));
    p.drawRoundedRect(QRectF(100, 56, 56, 28), 8, 8);
    p.setBrush(QColor(0xF5, 0xF5, 0xF5));
    p.drawRoundedRect(QRectF(108, 64, 40, 20), 4, 4);
    // Painted after the handle, so the box hides the handle's lower end from y = 78 down.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(48, 78, 160, 120), 16, 16);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawRoundedRect(QRectF(114, 100, 28, 76), 4, 4);
    p.drawRoundedRect(QRectF(90, 124, 76, 28), 4, 4);
    p.save();
    p.translate(188, 214);
    // Turns about the point just translated to, counter-clockwise on screen; rotating first would
    // move the capsule elsewhere.
    p.rotate(-35);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawRoundedRect(QRectF(-30, -11, 30, 22), 11, 11);
    p.setBrush(QColor(0xFF, 0xEB, 0xEE));
    // Starts at -2 to overlap the red half, which ends at 0, so no gap shows between their rounded
    // ends.
    p.drawRoundedRect(QRectF(-2, -11, 30, 22), 11, 11);
    p.restore();
}

// A notebook with lines and a pencil across it.
void office(QPainter &p)
{
    tile(p, QColor(0xE8, 0xEA, 0xF6), QColor(0xC5, 0xCA, 0xE9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x3F, 0x9F));
    p.drawRoundedRect(QRectF(62, 44, 124, 168), 10, 10);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(76, 52, 104, 152), 6, 6);
    p.setPen(QPen(QColor(0x90, 0xCA, 0xF9), 4));
    // Five lines, at y = 84, 108, 132, 156 and 180.
    for (int y = 84; y <= 180; y += 24)
        p.drawLine(QPointF(88, y), QPointF(168, y));
    // Without this the pencil would be outlined with the pen of the ruled lines.
    p.setPen(Qt::NoPen);
    p.save();
    p.translate(150, 170);
    p.rotate(-45);
    p.setBrush(QColor(0xFF, 0xC1, 0x07));
    // The pencil lies along the turned x axis: body from -70 to 40, eraser overlapping its back
    // end by 2, tip reaching 62.
    p.drawRect(QRectF(-70, -10, 110, 20));
    p.setBrush(QColor(0xF4, 0x8F, 0xB1));
    p.drawRoundedRect(QRectF(-84, -10, 16, 20), 4, 4);
    QPainterPath tip;
    tip.moveTo(40, -10);
    tip.lineTo(62, 0);
    tip.lineTo(40, 10);
    tip.closeSubpath();
    p.fillPath(tip, QColor(0xFF, 0xE0, 0xB2));
    p.restore();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // QDir does not create the folder; if it is missing, the first save fails.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const std::pair<const char *, std::function<void(QPainter &)>> pictures[] = {
        {"grocery", grocery}, {"beverages", beverages}, {"pharmacy", pharmacy}, {"office", office}};
    for (const auto &[name, draw] : pictures) {
        QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, and the tile leaves the margin and corners
        // unpainted.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        // PNG is lossless, so the low quality number only asks for stronger compression. A failure
        // stops the run, keeping the pictures already saved.
        if (!image.save(out.filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG", 9))
            return 1;
    }
    return 0;
}
