/*
 * The desktop's side of the Shell service. Documents and web sites are handed to QDesktopServices,
 * and the default-program question goes to the xdg-mime tool. realService<Shell> gives one
 * function-local instance that lives as long as the program.
 */
#include "platform/Shell.h"

#include "platform/Service.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QUrl>

namespace platform {

namespace {

class DesktopShell : public Shell {
public:
    void openDocument(const QString& fileName) override
    {
        // The name is made absolute against the current folder now, so a later change of folder
        // does not move it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(fileName)));
    }

    void openWebSite(const QString& hostName) override
    {
        QUrl site;
        site.setScheme(QStringLiteral("http"));
        // StrictMode rejects a host with characters a host may not hold; isValid is then false and
        // nothing opens.
        site.setHost(hostName, QUrl::StrictMode);
        if (site.isValid())
            QDesktopServices::openUrl(site);
    }

    bool hasDefaultProgramFor(const QString& mimeType) override
    {
        // The freedesktop.org way to ask, the same whatever the desktop; a desktop without it has none.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        // A time-out, a crash or a nonzero exit all count as no default program.
        if (!query.waitForFinished(QueryTimeoutMs) || query.exitStatus() != QProcess::NormalExit
            || query.exitCode() != 0)
            return false;
        return !query.readAllStandardOutput().trimmed().isEmpty();
    }

private:
    static constexpr int QueryTimeoutMs = 10000;
};

} // namespace

template <>
Shell& realService<Shell>()
{
    static DesktopShell shell;
    return shell;
}

} // namespace platform
