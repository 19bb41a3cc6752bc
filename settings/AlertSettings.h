#pragma once

// The alert rules the user keeps in the settings, each on or off with its figures. A value missing
// from the store, or one that is not a whole number in its range, reads as its default, so that an
// alert never stops a run with an error.
struct AlertSettings {
    bool lossRunOn = true; // "N pertes consécutives"
    int lossRun = 3;
    bool lossRateOn = false; // "Perte sur les M dernières passes >= X %"
    int lossRateWindow = 20;
    int lossRatePercent = 10;
    bool slowOn = false; // "RTT >= Y ms pendant K passes"; K answered passes in a row also end any alert
    int slowMs = 200;
    int slowPasses = 3;

    bool operator==(const AlertSettings&) const = default;
};

AlertSettings readAlertSettings();
// Raises the store's write error, as every settings write does.
void writeAlertSettings(const AlertSettings& settings);
