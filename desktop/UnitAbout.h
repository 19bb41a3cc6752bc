#pragma once

#include <QString>

// The program file's version as four numbers joined by "." (1.1.2.3), read from the file on every
// call. Raises "Les informations de version de sont pas inclues" when the file carries none.
QString GetVersionText();
