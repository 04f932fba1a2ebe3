#pragma once
#include <QString>

// Whether the computer runs on its battery at this moment: on Linux read from the power supplies in
// /sys/class/power_supply (no supply online on mains, and a battery discharging), on Windows from the
// system's power status. Without a battery, or when nothing can be read, it is not.
bool onBatteryPower();

// The folder read in place of /sys/class/power_supply from now on (empty: that one again). For tests.
void setPowerSupplyRoot(const QString &root);
