// Linked into every test program as an object of its own, so that it always runs: before main, the
// program's home and its settings, data and cache folders become a fresh temporary folder, removed at
// exit. Run by CTest or by hand, no test can read or change a user's own settings or files. Nor can it
// reach the user's session bus (no notification of a test on the user's desktop): the session bus is
// one that is not there, unless a test starts one of its own. A test program started by another one
// keeps the home and the bus its parent made.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

constexpr const char* HomeVariable = "ECHOMIR_TEST_HOME";

class PrivateHome {
public:
    PrivateHome()
    {
        if (std::getenv(HomeVariable))
            return;
        folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/echomir-test-home-XXXXXX"));
        if (!folder_->isValid())
            std::abort();
        const QByteArray home = folder_->path().toLocal8Bit();
        setenv(HomeVariable, home.constData(), 1);
        setenv("HOME", home.constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-session-bus").constData(), 1);
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

const PrivateHome privateHome;

} // namespace
