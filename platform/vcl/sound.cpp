#include "platform/vcl/sound.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

void PlaySoundFile(const std::string& path)
{
    static QSoundEffect* effect = nullptr;
    if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(path));
    if (effect->source() != source) effect->setSource(source);
    effect->stop();
    effect->play();
}
