#pragma once

#include <QString>
#include <QStringList>

// Starting another program and waiting for it, as the Internet options command does.
namespace platform {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts program with its arguments (no shell in between) in the current folder, with a normal
    // window, and waits without a time limit until it ends. A program that cannot be started is
    // passed over in silence.
    virtual void startAndWait(const QString& program, const QStringList& arguments) = 0;
};

struct ProgramCall {
    QString program; // empty: nothing to start
    QStringList arguments;
};

// The desktop's network settings: the first program of a short list that is found on the search path.
ProgramCall networkSettingsProgram();

} // namespace platform
