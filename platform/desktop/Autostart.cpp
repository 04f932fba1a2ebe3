/*
 * Keeps one autostart entry per user: a value under the Run key on Windows, a desktop file
 * elsewhere. The regName constant names the entry for reading, writing and removing alike, so
 * changing it would leave existing entries behind. The stored path is read afresh each time and
 * can be compared with autostartTarget(). Setting and removing report no failure; reading back
 * shows what was stored.
 */
#include "platform/desktop/Autostart.h"

#include "common/AppConstants.h"
#include "platform/desktop/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_WIN

#include <QSettings>

static QString runKey()
{
    return QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString autostartTarget()
{
    return QDir::currentPath().replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('\\')
        + AppConstants(QStringLiteral("exeName"));
}

QString autostartPath()
{
    QSettings run(runKey(), QSettings::NativeFormat);
    // A missing value gives an empty string, as a missing desktop file does on the other
    // platforms.
    return run.value(AppConstants(QStringLiteral("regName"))).toString();
}

void setAutostartPath(const QString &path)
{
    QSettings run(runKey(), QSettings::NativeFormat);
    run.setValue(AppConstants(QStringLiteral("regName")), path);
    // Writes the change out now instead of leaving it to a later moment.
    run.sync();
}

void removeAutostart()
{
    QSettings run(runKey(), QSettings::NativeFormat);
    run.remove(AppConstants(QStringLiteral("regName")));
    run.sync();
}

#else

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

QString autostartEntryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/") + AppConstants(QStringLiteral("regName")) + QStringLiteral(".desktop");
}

// Undoes the outer escape layer, that of desktop entry strings. An unknown escape keeps its
// backslash, so \" reaches execProgram() intact for the quoting layer; a lone backslash at the end
// is kept too.
static QString unescapeString(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QString(c) + n;
    }
    return out;
}

// The program of an Exec value: its first argument, quoted or not.
static QString execProgram(const QString &value)
{
    // String escapes must go before quoting: "/opt/a\\\\b" in the file becomes "/opt/a\\b" here,
    // and the loop below then yields /opt/a\b.
    const QString exec = unescapeString(value).trimmed();
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        // Stops at the closing quote, so arguments after it are dropped; without one the rest of
        // the value is taken.
        for (int i = 1; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            program += exec.at(i);
        }
    } else {
        program = exec.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
    }
    // A literal percent is doubled in Exec: /opt/50%%/app means /opt/50%/app.
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString autostartTarget()
{
    return QCoreApplication::applicationFilePath();
}

QString autostartPath()
{
    QFile file(autostartEntryFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Other groups, such as desktop actions, may have an Exec of their own, so only the main group
    // counts, and its first Exec wins.
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // The whole key is compared, so TryExec or a commented-out #Exec does not match.
        if (inEntry && eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
            return execProgram(line.mid(eq + 1));
    }
    return QString();
}

void setAutostartPath(const QString &path)
{
    const QString file = autostartEntryFile();
    // QSaveFile does not create folders, and a new account may have no autostart folder yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The text goes to a temporary file that replaces the entry on commit(), so a failed write
    // leaves the earlier entry intact.
    QSaveFile entry(file);
    if (!entry.open(QIODevice::WriteOnly))
        return;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + AppConstants(QStringLiteral("appName"))
        + QStringLiteral("\nExec=") + desktopExecValue(path) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    entry.write(text.toUtf8());
    entry.commit();
}

void removeAutostart()
{
    // With no entry there, this changes nothing.
    QFile::remove(autostartEntryFile());
}

#endif
