/*
 * Runs a command-line tool as a child process for the tests and splits its tab-separated output
 * into fields. runTool starts the tool in the environment that toolEnvironment builds and returns
 * the raw output bytes, which a test may pass on to toolItems.
 */
#include "support/ToolRun.h"

#include <QProcess>

QProcessEnvironment toolEnvironment(const QString &lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Left set, either of these would outrank LANG for the language of messages.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("QINGLAN_CLOCK_OFFSET_MS"), QStringLiteral("5000"));
    return env;
}

ToolRun runTool(const QString &tool, const QStringList &args, const QString &lang)
{
    QProcess p;
    p.setProcessEnvironment(toolEnvironment(lang));
    p.start(tool, args);
    ToolRun r;
    // Also false when the tool could not be started; r then goes back with exit code -1 and empty
    // output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QList<QList<QByteArray>> toolItems(const QByteArray &out)
{
    QList<QList<QByteArray>> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            lines.append(line.split('\t'));
    }
    return lines;
}
