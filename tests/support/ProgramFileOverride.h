#pragma once

#include "platform/ProgramFile.h"
#include "platform/Service.h"

#include <QString>

// Makes the program believe it was started from another file, for as long as it lives: its version is
// read from that file and its folder becomes ProgramFolder.
class ProgramFileOverride : public platform::ProgramFile {
public:
    explicit ProgramFileOverride(QString path) : path_(std::move(path)), override_(*this) {}

    QString path() override { return path_; }

private:
    QString path_;
    platform::Service<platform::ProgramFile>::Override override_;
};
