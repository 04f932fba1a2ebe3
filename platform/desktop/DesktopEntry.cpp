/*
 * Turns a program path into a launcher's Exec value in two passes, quoting first and string
 * escaping second; not built on Windows.
 */
#include "platform/desktop/DesktopEntry.h"

#ifndef Q_OS_WIN

QString desktopExecValue(const QString &program)
{
    QString arg = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            arg += QLatin1Char('\\');
        arg += c;
        if (c == QLatin1Char('%'))
            arg += c;
    }
    arg += QLatin1Char('"');
    // Backslashes added by the first pass are doubled here too: /opt/a$b, quoted as "/opt/a\$b",
    // ends as "/opt/a\\$b".
    QString value;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

#endif
