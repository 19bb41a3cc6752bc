#include "platform/Shell.h"

#include "platform/Service.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace platform {

namespace {

class DesktopShell : public Shell {
public:
    void openDocument(const QString& fileName) override
    {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(fileName)));
    }

    void openWebSite(const QString& hostName) override
    {
        QUrl site;
        site.setScheme(QStringLiteral("http"));
        site.setHost(hostName, QUrl::StrictMode);
        if (site.isValid())
            QDesktopServices::openUrl(site);
    }
};

} // namespace

template <>
Shell& realService<Shell>()
{
    static DesktopShell shell;
    return shell;
}

} // namespace platform
