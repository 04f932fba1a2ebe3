/*
 * Reads the power state anew on each call. On Linux one online mains or USB supply settles the
 * answer at once, while a discharging battery counts only after the other supplies were looked at.
 * The folder override is shared by all threads under a mutex; on Windows it is ignored.
 */
#include "platform/PowerSource.h"

#include <QtGlobal>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>

bool onBatteryPower()
{
    SYSTEM_POWER_STATUS status;
    // An unknown line status (255) or a failed call counts as not on battery.
    return GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
}

void setPowerSupplyRoot(const QString &)
{
}

#else
#include <QDir>
#include <QFile>

namespace {

std::mutex rootGuard;
QString supplyRoot;

QString rootFolder()
{
    std::lock_guard<std::mutex> locker(rootGuard);
    return supplyRoot.isEmpty() ? QStringLiteral("/sys/class/power_supply") : supplyRoot;
}

QByteArray readValue(const QString &supply, const char *name)
{
    QFile file(supply + QLatin1Char('/') + QLatin1String(name));
    // A missing file reads as empty, so a battery without a scope counts as the computer's.
    // Trimming drops the newline that would break the comparisons.
    return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
}

} // namespace

bool onBatteryPower()
{
    const QString root = rootFolder();
    // Not returned as soon as it turns true: a later supply may be online.
    bool discharging = false;
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString supply = root + QLatin1Char('/') + name;
        const QByteArray type = readValue(supply, "type");
        // A mouse's or a phone's battery is of the device, not of the computer.
        if (type == "Battery" && readValue(supply, "scope") != "Device")
            discharging = discharging || readValue(supply, "status") == "Discharging";
        else if ((type == "Mains" || type.startsWith("USB")) && readValue(supply, "online") == "1")
            return false;
    }
    return discharging;
}

void setPowerSupplyRoot(const QString &root)
{
    std::lock_guard<std::mutex> locker(rootGuard);
    supplyRoot = root;
}

#endif
