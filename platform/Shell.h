#pragma once

#include <QString>

// The desktop's "open" action: a document with the program registered for its kind, a web site in
// the user's browser. The outcome is the desktop's business: nothing is reported back.
namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // fileName is taken relative to the current folder at the moment of the call.
    virtual void openDocument(const QString& fileName) = 0;
    // hostName is a bare host name, without scheme or path.
    virtual void openWebSite(const QString& hostName) = 0;
    // Whether the desktop has a program of its choice for documents of this MIME type.
    virtual bool hasDefaultProgramFor(const QString& mimeType) = 0;
};

} // namespace platform
