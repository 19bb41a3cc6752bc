#include "app/RunRoutines.h"

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FolderListing.h"
#include "platform/Mci.h"
#include "platform/Service.h"
#include "platform/WinSock.h"

namespace {

constexpr int MciErrorBufferLength = 255;

} // namespace

QString ReverseLookup(const QString& Address)
{
    platform::WinSock& winsock = platform::winsock();
    winsock.WSAStartup(0x0101);
    QString name;
    // A text that is no address asks for the name of INADDR_NONE, as inet_addr leaves it.
    const platform::HostAddress address = platform::literalAddress(Address)
                                              .value_or(platform::HostAddress::fromIpv4(platform::INADDR_NONE_VALUE));
    if (!winsock.gethostbyaddr(address, name))
        return {};
    return name;
}

void Pause(std::int32_t Milliseconds)
{
    platform::Service<platform::Clock>::current().sleepFor(Milliseconds);
}

void SendMciCommand(const QString& Command)
{
    platform::Mci& mci = platform::Service<platform::Mci>::current();
    const std::uint32_t error = mci.mciSendString(Command);
    if (error != 0)
        platform::Service<platform::Dialogs>::current().errorDialog(mci.mciGetErrorString(error, MciErrorBufferLength));
}

void PlayRunSound(const QString& ProgramFolder, std::int32_t Kind)
{
    // The sound files are named without a folder: they are found beside the program. Where that folder
    // cannot be made current, the sound goes ahead all the same: its play command then fails to find
    // the file and says so in the error dialog, and the run goes on.
    platform::Service<platform::FolderListing>::current().setCurrentFolder(ProgramFolder);
    SendMciCommand(QStringLiteral("open waveaudio shareable"));
    if (Kind == StartSound)
        SendMciCommand(QStringLiteral("play \"start.wav\""));
    else if (Kind == StopSound)
        SendMciCommand(QStringLiteral("play \"stop.wav\""));
    SendMciCommand(QStringLiteral("close waveaudio"));
}

void PlayAlertSound(const QString& ProgramFolder)
{
    platform::FolderListing& folders = platform::Service<platform::FolderListing>::current();
    if (!folders.fileExists(ProgramFolder + QStringLiteral("alert.wav")))
        return;
    folders.setCurrentFolder(ProgramFolder);
    platform::Mci& mci = platform::Service<platform::Mci>::current();
    // An alert never asks the user to close an error dialog.
    mci.mciSendString(QStringLiteral("open waveaudio shareable"));
    mci.mciSendString(QStringLiteral("play \"alert.wav\""));
    mci.mciSendString(QStringLiteral("close waveaudio"));
}
