// The start-up benchmark's reference: a bare Qt frameless window that paints one picture (the
// skin, from BMP/Skin.bmp in the current folder) and nothing else. With the benchmark's variable
// set it reports its first painted frame and ends, exactly as the program does.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/vcl/first_paint.h"

namespace {

class PictureWindow : public QWidget {
public:
    explicit PictureWindow(const QImage& picture) : QWidget(nullptr, Qt::FramelessWindowHint), picture_(picture)
    {
        setFixedSize(picture_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QImage picture(QStringLiteral("BMP/Skin.bmp"));
    if (picture.isNull()) return 2;
    PictureWindow window(picture);
    ExitAfterFirstPaintIfAsked(&window);
    window.show();
    return QApplication::exec();
}
