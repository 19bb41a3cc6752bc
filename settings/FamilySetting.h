#pragma once

#include "platform/HostAddress.h"

#include <QString>

// The setting "protocole": the address family that names are looked up in, which the Preferences
// dialog's group "Protocole" edits. Stored as "4" (IPv4), "6" (IPv6) or "0" (Automatique); any other
// value, a missing one among them, reads as Automatique.
platform::FamilyChoice ReadFamilySetting();
void WriteFamilySetting(platform::FamilyChoice family);
