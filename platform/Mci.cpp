#include "platform/Mci.h"

#include "platform/MciSound.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <optional>

namespace platform {

QString mciErrorText(std::uint32_t error)
{
    switch (error) {
    case MCIERR_UNRECOGNIZED_COMMAND:
        return QStringLiteral("Commande inconnue. Vérifiez l'orthographe de la commande MCI.");
    case MCIERR_INVALID_DEVICE_NAME:
        return QStringLiteral("Le périphérique spécifié n'est pas ouvert ou n'est pas reconnu par MCI.");
    case MCIERR_FILE_NOT_FOUND:
        return QStringLiteral("Impossible de trouver le fichier spécifié. Vérifiez que le chemin d'accès et le nom "
                              "de fichier sont corrects.");
    case MCIERR_INVALID_FILE:
        return QStringLiteral("Le fichier spécifié ne peut pas être lu par le périphérique MCI. Il est peut-être "
                              "endommagé ou n'est pas un fichier audio au format WAV.");
    case MCIERR_DEVICE_NOT_INSTALLED:
        return QStringLiteral("Aucune sortie audio n'est disponible : le périphérique audio n'est pas installé ou "
                              "ne répond pas.");
    default:
        return QStringLiteral("Erreur MCI %1.").arg(error);
    }
}

namespace {

const QString WaveAudio = QStringLiteral("waveaudio");

struct MciCommand {
    QString verb;     // lower case
    QString argument; // the device or the file, without its quotes
};

// "verb argument flags...": words separated by blanks, the argument possibly between double quotes.
// The flags change nothing here: the device is always shareable and play never waits.
MciCommand parse(const QString& command)
{
    MciCommand parsed;
    QString rest = command.trimmed();
    const qsizetype verbEnd = rest.indexOf(QLatin1Char(' '));
    parsed.verb = (verbEnd < 0 ? rest : rest.first(verbEnd)).toLower();
    rest = verbEnd < 0 ? QString() : rest.sliced(verbEnd + 1).trimmed();
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
        parsed.argument = close < 0 ? rest.sliced(1) : rest.sliced(1, close - 1);
    } else {
        const qsizetype end = rest.indexOf(QLatin1Char(' '));
        parsed.argument = end < 0 ? rest : rest.first(end);
    }
    return parsed;
}

bool isWaveFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") && header.sliced(8) == "WAVE";
}

// The sound player module beside the program file, loaded when a sound is first wanted. Nothing when
// it cannot be loaded or finds no audio output: the device is then missing.
struct SoundModule {
    HasAudioOutputFunction hasAudioOutput;
    PlaySoundFunction play;
};

std::optional<SoundModule> soundOutput()
{
    const QString programFolder = QFileInfo(Service<ProgramFile>::current().path()).absolutePath();
    // Never unloaded: the audio thread it starts lives until the application object goes.
    QLibrary library(QDir(programFolder).filePath(MciSoundModuleName));
    if (!library.load())
        return std::nullopt;
    const SoundModule module{reinterpret_cast<HasAudioOutputFunction>(library.resolve(HasAudioOutputEntry)),
                             reinterpret_cast<PlaySoundFunction>(library.resolve(PlaySoundEntry))};
    if (!module.hasAudioOutput || !module.play || !module.hasAudioOutput())
        return std::nullopt;
    return module;
}

class QtMci : public Mci {
public:
    std::uint32_t mciSendString(const QString& command) override
    {
        const MciCommand parsed = parse(command);
        if (parsed.verb == QLatin1String("open"))
            return open(parsed);
        if (parsed.verb == QLatin1String("play"))
            return play(parsed);
        if (parsed.verb == QLatin1String("close"))
            return close(parsed);
        return MCIERR_UNRECOGNIZED_COMMAND;
    }

    QString mciGetErrorString(std::uint32_t error, int bufferLength) override
    {
        return mciErrorText(error).left(qMax(bufferLength - 1, 0));
    }

private:
    // The first time there is no audio output, the command that finds it so fails; from then on, until
    // the program starts again, the device opens and plays silently, so that the user hears of it once
    // and not from every command of every run. The file's own errors are still said.
    std::uint32_t missingOutput()
    {
        if (silent_)
            return 0;
        silent_ = true;
        return MCIERR_DEVICE_NOT_INSTALLED;
    }

    std::uint32_t open(const MciCommand& command)
    {
        if (command.argument.compare(WaveAudio, Qt::CaseInsensitive) != 0)
            return MCIERR_INVALID_DEVICE_NAME;
        if (silent_ || !soundOutput()) {
            if (const std::uint32_t error = missingOutput())
                return error;
        }
        deviceOpen_ = true;
        return 0;
    }

    std::uint32_t play(const MciCommand& command)
    {
        const QString path = QDir::current().absoluteFilePath(command.argument);
        if (command.argument.isEmpty() || !QFileInfo(path).isFile())
            return MCIERR_FILE_NOT_FOUND;
        if (!isWaveFile(path))
            return MCIERR_INVALID_FILE;
        if (silent_)
            return 0;
        const std::optional<SoundModule> sound = soundOutput();
        if (!sound)
            return missingOutput();
        sound->play(path);
        return 0;
    }

    std::uint32_t close(const MciCommand& command)
    {
        // Silent, the device is as good as open: the close after the open that found no output is quiet.
        if (command.argument.compare(WaveAudio, Qt::CaseInsensitive) != 0 || !(deviceOpen_ || silent_))
            return MCIERR_INVALID_DEVICE_NAME;
        deviceOpen_ = false;
        return 0;
    }

    bool deviceOpen_ = false;
    bool silent_ = false; // no audio output was found, and said
};

} // namespace

std::unique_ptr<Mci> newMciInterpreter()
{
    return std::make_unique<QtMci>();
}

template <>
Mci& realService<Mci>()
{
    static QtMci mci;
    return mci;
}

} // namespace platform
