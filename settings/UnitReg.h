#pragma once

#include <QString>

// The per-user settings: text values under one key. Each call opens the store afresh, does its one
// read or write and releases it.

// The root of the current user's settings (the value of HKEY_CURRENT_USER).
constexpr unsigned HKEY_CURRENT_USER_ROOT = 0x80000001u;
inline const QString EchomirKey = QStringLiteral("Software\\Ambrevo\\Echomir");

// Empty text for a missing key or value. A value of the store's own ("flag", "sound", "graph") that is
// not a string raises "Type de données incorrect pour '%s'"; any other setting of that kind reads as
// missing, so that its reader's default stands.
QString ReadRegString(unsigned RootKey, const QString& Key, const QString& Name);

// Creates the key when missing; raises "Echec à la définition des données pour '%s'" when the store
// refuses the write.
void WriteRegString(unsigned RootKey, const QString& Key, const QString& Name, const QString& Value);
