#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own: a real dbus-daemon, ended with the object. With the desktop's
// services, names are started on demand as on a desktop's session bus (the accessibility bus); without,
// the bus holds nothing but what the test puts there, so that no notification daemon installed on the
// machine can answer in the test's place.
class PrivateBus {
public:
    enum class Services { None, Desktop };
    explicit PrivateBus(Services services = Services::None);
    ~PrivateBus();

    bool available() const { return !address_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    QString address() const { return address_; }
    // Makes this bus the session bus of this process and of the processes it starts. Call it before
    // anything in the process first uses the session bus: Qt connects to it once.
    void becomeSessionBus() const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString whyNot_;
};
