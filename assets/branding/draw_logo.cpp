// Draws korvane_logo_transparent.png: a rounded tile in the default palette
// with a white "K" made of a stem and two arms, the lower arm ending in a
// small box. Build and run once when the mark changes:
//   g++ -std=c++20 -fPIC draw_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_logo
//   QT_QPA_PLATFORM=offscreen /tmp/draw_logo korvane_logo_transparent.png
//   QT_QPA_PLATFORM=offscreen /tmp/draw_logo korvane_logo_144.png 144
// The small one is the start-up screen's: decoding the large one and
// scaling it down cost that screen's first frame several milliseconds.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int size = 512; // the drawing's own units
    const int pixels = argc > 2 ? QByteArray(argv[2]).toInt() : size;
    if (pixels <= 0)
        return 1;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(pixels) / size, qreal(pixels) / size);

    const QRectF tile(24, 24, size - 48, size - 48);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0.0, QColor(0x2F, 0x6B, 0xFF));
    fill.setColorAt(1.0, QColor(0x1A, 0xC6, 0xD9));
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 112, 112);
    p.fillPath(tilePath, fill);

    // A soft inner highlight along the top edge.
    QLinearGradient shine(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    shine.setColorAt(0.0, QColor(255, 255, 255, 60));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(tilePath, shine);

    QPen stroke(Qt::white, 58, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.drawLine(QPointF(176, 132), QPointF(176, 380));      // stem
    p.drawLine(QPointF(200, 262), QPointF(336, 140));      // upper arm
    p.drawLine(QPointF(226, 250), QPointF(300, 318));      // lower arm

    // The box the lower arm carries.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(296, 306, 84, 84), 16, 16);
    p.setBrush(QColor(0x2F, 0x6B, 0xFF));
    p.drawRect(QRectF(296, 338, 84, 8));
    p.end();

    return image.save(QString::fromLocal8Bit(argc > 1 ? argv[1] : "korvane_logo_transparent.png")) ? 0 : 1;
}
