/*
 * Formats the tool's results and messages as bytes. The field functions turn text, paths and times
 * into byte arrays, and printItem escapes those fields and joins them into one line on standard
 * output. Messages take a separate path to standard error and are not escaped.
 */
#include "app/cli/CliOutput.h"

#include "common/Time.h"
#include "platform/FileSystem.h"

#include <cstdio>

namespace {

// Works byte by byte, which leaves UTF-8 intact, since none of these four bytes occurs inside a
// multi-byte character.
QByteArray escaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

} // namespace

QByteArray textField(const QString &text)
{
    return text.toUtf8();
}

QByteArray pathField(const QString &path)
{
    return fs::encodePath(path);
}

QByteArray timeField(qint64 seconds)
{
    if (seconds == 0)
        return QByteArrayLiteral("-");
    return formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), double(seconds)).toUtf8();
}

void printItem(const QList<QByteArray> &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append('\t');
        line.append(escaped(fields.at(i)));
    }
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

void printMessage(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    // Pushes out the buffered items first, so that a terminal showing both streams keeps them in
    // the order written.
    std::fflush(stdout);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}
