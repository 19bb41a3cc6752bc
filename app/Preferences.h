#pragma once

// Applies the stored "sound" and "graph" to the Preferences dialog and to the graph window's chart.
// Both are converted before anything is applied, so a bad value changes nothing. It knows both
// windows, so it lives above them.
void LoadPreferences();

class TFormPref;
// LoadPreferences each time dialog opens and each time its OK has stored the settings.
void ConnectLoadPreferences(TFormPref& dialog);
