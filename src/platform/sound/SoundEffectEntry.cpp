// The entry of the sound module (velmora5-sound.so).
#include <QSoundEffect>
#include <QUrl>

// A sound effect on the file, owned by parent; its play() slot starts it.
extern "C" __attribute__((visibility("default"))) QObject *velmora5_sound_effect(const QString &path, QObject *parent)
{
    auto *effect = new QSoundEffect(parent);
    effect->setSource(QUrl::fromLocalFile(path));
    return effect;
}
