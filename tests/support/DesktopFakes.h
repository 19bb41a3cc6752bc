#pragma once

#include "platform/Exception.h"
#include "platform/Launcher.h"
#include "platform/LocalQueries.h"
#include "platform/Service.h"
#include "platform/Shell.h"
#include "platform/Tray.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Runs body with PATH set to path, then puts the old PATH back.
template <class Body>
void withSearchPath(const QString& path, Body body)
{
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path.toLocal8Bit());
    body();
    qputenv("PATH", saved);
}

// Stand-ins for the desktop services; each takes the real one's place for its lifetime.

// A notification area that keeps the icons it holds, or refuses them all.
class FakeTray : public platform::Tray {
public:
    FakeTray() : override_(*this) {}

    std::unique_ptr<platform::TrayIconHandle> add(const platform::TrayIconSettings& settings) override
    {
        if (refuse)
            throw Exception(platform::trayRefusedText());
        ++iconsShown;
        lastSettings = settings;
        return std::make_unique<Handle>(*this);
    }

    // What the user's double click on the icon does.
    void doubleClick() const { lastSettings.onDoubleClick(); }

    bool refuse = false;
    int iconsShown = 0; // icons in the notification area now
    platform::TrayIconSettings lastSettings; // the picture and tip as they are now
    QStringList messages; // "critical|normal: title | body"

private:
    struct Handle : platform::TrayIconHandle {
        explicit Handle(FakeTray& tray) : tray_(tray) {}
        ~Handle() override { --tray_.iconsShown; }
        void update(const QIcon& icon, const QString& hint) override
        {
            tray_.lastSettings.icon = icon;
            tray_.lastSettings.hint = hint;
        }
        void showMessage(const QString& title, const QString& body, bool critical) override
        {
            tray_.messages << (critical ? QStringLiteral("critical: ") : QStringLiteral("normal: ")) + title
                    + QStringLiteral(" | ") + body;
        }
        FakeTray& tray_;
    };
    platform::Service<platform::Tray>::Override override_;
};

// Keeps every program it was asked to start.
class FakeLauncher : public platform::Launcher {
public:
    FakeLauncher() : override_(*this) {}

    void startAndWait(const QString& program, const QStringList& arguments) override
    {
        started << (QStringList{program} + arguments).join(QLatin1Char(' '));
    }

    QStringList started;

private:
    platform::Service<platform::Launcher>::Override override_;
};

// Keeps what was opened; a document as the full path it named at that moment, or "(missing)".
class FakeShell : public platform::Shell {
public:
    FakeShell() : override_(*this) {}

    void openDocument(const QString& fileName) override
    {
        const QFileInfo file(QDir::current(), fileName);
        opened << QStringLiteral("document ") + fileName + QStringLiteral(" = ")
                + (file.exists() ? file.canonicalFilePath() : QStringLiteral("(missing)"));
    }
    void openWebSite(const QString& hostName) override { opened << QStringLiteral("site ") + hostName; }
    bool hasDefaultProgramFor(const QString& mimeType) override { return viewableTypes.contains(mimeType); }

    QStringList opened;
    QStringList viewableTypes = {QStringLiteral("application/vnd.ms-htmlhelp")};

private:
    platform::Service<platform::Shell>::Override override_;
};

// A station described by the test; every query counts its calls.
class FakeLocalQueries : public platform::LocalQueries {
public:
    FakeLocalQueries() : override_(*this) {}

    QString QueryComputerName() override { return computerName; }
    QString QueryLocalAddress(const QString& HostName) override
    {
        addressQueries << HostName;
        return localAddress;
    }
    QString QueryUserName() override { return userName; }
    QString QueryUserDomain() override { return userDomain; }
    int QueryAdapterAddresses(const QString& MachineName, QStringList& MacAddresses) override
    {
        adapterQueriesFor << MachineName;
        MacAddresses = macAddresses;
        return static_cast<int>(MacAddresses.size());
    }

    QStringList QueryLocalAddresses6() override { return ipv6Addresses; }

    QString computerName, localAddress, userName, userDomain;
    QStringList macAddresses, ipv6Addresses;
    QStringList addressQueries, adapterQueriesFor;

private:
    platform::Service<platform::LocalQueries>::Override override_;
};
