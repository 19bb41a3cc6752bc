#include "platform/MciSound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include <type_traits>

namespace {

// Sounds play on a thread of their own, so that they go on while the user-interface thread is busy
// with the passes of a run and handles no events.
class AudioThread {
public:
    AudioThread()
    {
        thread_.setObjectName(QStringLiteral("audio"));
        owner_.moveToThread(&thread_);
        thread_.start();
    }

    void play(const QString& path)
    {
        QObject* owner = &owner_;
        QMetaObject::invokeMethod(&owner_, [owner, path] { startSound(owner, path); }, Qt::QueuedConnection);
    }

    void stop()
    {
        thread_.quit();
        thread_.wait();
    }

private:
    static void startSound(QObject* owner, const QString& path)
    {
        auto* effect = new QSoundEffect(owner);
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Ready)
                effect->play();
            else if (effect->status() == QSoundEffect::Error)
                effect->deleteLater();
        });
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
            if (!effect->isPlaying())
                effect->deleteLater();
        });
        effect->setSource(QUrl::fromLocalFile(path));
    }

    QThread thread_;
    QObject owner_;
};

AudioThread& audioThread()
{
    static AudioThread* thread = [] {
        auto* created = new AudioThread;
        // The thread must end while the application object, and with it the audio back end, still lives.
        // The module is never unloaded, so the routine stays valid.
        qAddPostRoutine([] {
            audioThread().stop();
        });
        return created;
    }();
    return *thread;
}

} // namespace

extern "C" Q_DECL_EXPORT bool echomirHasAudioOutput()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

extern "C" Q_DECL_EXPORT void echomirPlaySound(const QString& path)
{
    audioThread().play(path);
}

// The entry points must keep the types the program calls them through.
static_assert(std::is_same_v<decltype(&echomirHasAudioOutput), platform::HasAudioOutputFunction>);
static_assert(std::is_same_v<decltype(&echomirPlaySound), platform::PlaySoundFunction>);
