// The sound module (kestrov-sound.so): Qt Multimedia behind one C entry point, loaded by the
// program at its first sound (sound.cpp), so that a start-up does not load Qt Multimedia and the
// sound libraries under it.
#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

#include "platform/vcl/internal/sound_module.h"

extern "C" __attribute__((visibility("default"))) void kestrov_play_sound(const char* path)
{
    static QSoundEffect* effect = nullptr;
    if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
    const QUrl source = QUrl::fromLocalFile(QString::fromUtf8(path));
    if (effect->source() != source) effect->setSource(source);
    effect->stop();
    effect->play();
}
