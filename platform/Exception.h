#pragma once

#include <QString>
#include <exception>

// The program's general exception class: an error that carries only its message text. Handlers let it
// travel to the one error boundary (widgets/ErrorBoundary.h), which shows the message in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
