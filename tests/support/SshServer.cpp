/*
 * Runs a private sshd and ssh-agent for tests of the SFTP client. start() makes the keys, then
 * tries random ports through launch(), which writes the configuration, starts sshd and watches its
 * log until it listens or ends. The port, the keys and the configuration live in one temporary
 * folder and object, so restart() can launch again where stop() left off. pause(), resume() and
 * stop() signal the whole process tree, found anew through /proc on each call. The agent is
 * separate: it points SSH_AUTH_SOCK at its own socket and puts the variable back when destroyed.
 */
#include "support/SshServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path must be absolute: sshd executes itself again and refuses to start under a relative
// name.
const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// The effective user, since sshd runs with the test's own rights. An unknown user gives an empty
// name, which start() turns into a failure.
QString userName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool makeKeyPair(const QString &file, const QString &passphrase)
{
    // ssh-keygen asks before it overwrites a key, and with its input closed by runProgram it would
    // get no answer. Removing both halves first lets a key be made again under the same name, as a
    // new host key is.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    return runProgram(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                     QStringLiteral("-N"), passphrase, QStringLiteral("-C"), QStringLiteral("test"),
                                                     QStringLiteral("-f"), file})
        .ok;
}

// Makes the file when it is missing and otherwise adds to its end, so callers that want fresh
// content remove the file first. A short write counts as failure.
bool appendTo(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size();
}

// Every process by its parent, from /proc.
QHash<qint64, qint64> parents()
{
    QHash<qint64, qint64> result;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses; the last ')' ends it.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // For "812 (a) b) S 640 ..." the cut leaves "S", "640" and so on, so index 1 is the
        // parent.
        if (fields.size() > 1)
            result.insert(pid, fields[1].toLongLong());
    }
    return result;
}

} // namespace

SshServer::SshServer() : user(userName()) {}

SshServer::~SshServer()
{
    stop();
}

QString SshServer::remoteFolder() const
{
    return dir.filePath(QStringLiteral("remote"));
}

remote::SftpUrl SshServer::url(const QString &relative) const
{
    remote::SftpUrl url;
    url.user = user;
    url.host = QStringLiteral("127.0.0.1");
    url.port = serverPort;
    // Without a relative part the path is the remote folder itself, with no slash at its end.
    url.path = QFile::encodeName(relative.isEmpty() ? remoteFolder() : remoteFolder() + QLatin1Char('/') + relative);
    return url;
}

QString SshServer::identityFile() const
{
    return dir.filePath(QStringLiteral("client"));
}

// An empty result means that the key could not be made or, if asked for, not authorized.
// Authorizing adds a line, so keys authorized earlier keep working.
QString SshServer::makeKey(const QString &name, const QString &passphrase, bool authorize)
{
    const QString file = dir.filePath(name);
    if (!makeKeyPair(file, passphrase))
        return QString();
    if (authorize) {
        QFile pub(file + QStringLiteral(".pub"));
        if (!pub.open(QIODevice::ReadOnly) || !appendTo(dir.filePath(QStringLiteral("authorized_keys")), pub.readAll()))
            return QString();
    }
    return file;
}

QString SshServer::hostKeyFingerprint() const
{
    const ProgramRun run = runProgram(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), dir.filePath(QStringLiteral("host.pub"))});
    // The line reads size, fingerprint, comment and type, so the second field is the one wanted.
    const QStringList fields = run.output.split(QLatin1Char(' '));
    return run.ok && fields.size() > 1 ? fields[1] : QString();
}

// Depends on the host key and port that start() sets. Only the key's type and data are taken from
// host.pub, its comment is dropped; the host stands in brackets because known_hosts writes it so
// when a port is given.
QByteArray SshServer::knownHostsLine() const
{
    QFile pub(dir.filePath(QStringLiteral("host.pub")));
    if (!pub.open(QIODevice::ReadOnly))
        return QByteArray();
    const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        return QByteArray();
    return "[127.0.0.1]:" + QByteArray::number(serverPort) + ' ' + fields[0] + ' ' + fields[1] + '\n';
}

bool SshServer::trustIn(const QString &home) const
{
    const QString folder = home + QStringLiteral("/.ssh");
    QDir().mkpath(folder);
    // The old file goes first, so that after a change of host key no line with the former key
    // remains.
    QFile::remove(folder + QStringLiteral("/known_hosts"));
    return appendTo(folder + QStringLiteral("/known_hosts"), knownHostsLine());
}

bool SshServer::makeHostKey()
{
    return makeKeyPair(dir.filePath(QStringLiteral("host")), QString());
}

bool SshServer::writeConfig()
{
    const QString config = QStringLiteral(
                               "ListenAddress 127.0.0.1\n"
                               "Port %1\n"
                               "HostKey %2/host\n"
                               "PidFile %2/sshd.pid\n"
                               "AuthorizedKeysFile %2/authorized_keys\n"
                               "UsePAM no\n"
                               "StrictModes no\n"
                               "PasswordAuthentication no\n"
                               "KbdInteractiveAuthentication no\n"
                               "PubkeyAuthentication yes\n"
                               "PermitRootLogin yes\n"
                               "UseDNS no\n"
                               "PrintMotd no\n"
                               "MaxStartups 100\n"
                               "MaxSessions 100\n"
                               "Subsystem sftp internal-sftp\n")
                               .arg(serverPort)
                               .arg(dir.path());
    // appendTo() would leave the former attempt's lines in place, and sshd accepts several Port
    // lines, so it would try the old port as well.
    QFile::remove(dir.filePath(QStringLiteral("sshd_config")));
    return appendTo(dir.filePath(QStringLiteral("sshd_config")), config.toUtf8());
}

bool SshServer::start(QString *why)
{
    // The caller may pass no pointer for the reason; launch() has no such check and must get a
    // valid one.
    const auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!dir.isValid() || user.isEmpty())
        return fail(QStringLiteral("no temporary folder or no user name"));
    if (!QFile::exists(kSshd))
        return fail(QStringLiteral("no %1 (package openssh-server)").arg(kSshd));
    // sshd checks for its privilege-separation folder, which only root can make.
    if (!QFile::exists(QStringLiteral("/run/sshd")) && (geteuid() != 0 || ::mkdir("/run/sshd", 0755) != 0))
        return fail(QStringLiteral("sshd needs /run/sshd, which only root can make"));
    QDir().mkpath(remoteFolder());
    if (!makeHostKey() || makeKey(QStringLiteral("client"), QString(), true).isEmpty())
        return fail(QStringLiteral("ssh-keygen failed"));
    // A free port: one that sshd could bind, found by trying.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Ports run from 20000 to 59999, as bounded() excludes its upper limit.
        serverPort = 20000 + int(QRandomGenerator::global()->bounded(40000));
        QString text;
        if (launch(&text))
            return true;
        // Only a taken port is worth another draw; other errors would come back on each port.
        if (!text.contains(QLatin1String("Address already in use")))
            return fail(text);
    }
    return fail(QStringLiteral("no free port found"));
}

bool SshServer::launch(QString *why)
{
    if (!writeConfig()) {
        *why = QStringLiteral("sshd_config could not be written");
        return false;
    }
    const QString log = dir.filePath(QStringLiteral("sshd.log"));
    // An old log could still hold "Server listening" and make the new server look ready too early.
    QFile::remove(log);
    sshd = std::make_unique<QProcess>();
    // Its messages go to a file: a pipe nobody reads would stall the server once full.
    sshd->setStandardErrorFile(log);
    // Both streams share the log, so this one appends instead of writing over the other's text.
    sshd->setStandardOutputFile(log, QIODevice::Append);
    // -D keeps sshd in the foreground, so that QProcess follows the server itself and not a parent
    // that exits at once; -e sends its messages to standard error and thus to the log.
    sshd->start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), dir.filePath(QStringLiteral("sshd_config"))});
    if (!sshd->waitForStarted()) {
        *why = sshd->errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QFile file(log);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (text.contains("Server listening"))
            return true;
        // The wait also paces the loop, one look at the log per 50 ms. If sshd has ended, the log
        // text becomes the reason, which the callers search for a taken port.
        if (sshd->waitForFinished(50)) {
            *why = QString::fromLocal8Bit(text);
            sshd.reset();
            return false;
        }
    }
    *why = QStringLiteral("sshd did not listen within 30 s");
    stop();
    return false;
}

// Collects the tree from the listener down: the list grows while the outer loop walks it, so
// children of children are found too. With 110 a child of 100 and 120 a child of 110, listener 100
// gives 100, 110, 120. The listener is always first, which stop() relies on.
QList<qint64> SshServer::processes() const
{
    QList<qint64> result;
    if (!sshd || sshd->state() == QProcess::NotRunning)
        return result;
    result.append(sshd->processId());
    const QHash<qint64, qint64> parentOf = parents();
    for (qsizetype i = 0; i < result.size(); ++i)
        for (auto it = parentOf.begin(); it != parentOf.end(); ++it)
            if (it.value() == result[i] && !result.contains(it.key()))
                result.append(it.key());
    return result;
}

void SshServer::pause()
{
    for (const qint64 pid : processes())
        ::kill(pid_t(pid), SIGSTOP);
}

void SshServer::resume()
{
    for (const qint64 pid : processes())
        ::kill(pid_t(pid), SIGCONT);
}

void SshServer::stop()
{
    if (!sshd)
        return;
    // Taken before any signal is sent, because once the listener is gone its children get another
    // parent and can't be found from it.
    const QList<qint64> all = processes();
    // SIGCONT follows SIGTERM because a process stopped by pause() acts on the pending SIGTERM
    // only once it runs again.
    for (const qint64 pid : all) {
        ::kill(pid_t(pid), SIGTERM);
        ::kill(pid_t(pid), SIGCONT);
    }
    if (!sshd->waitForFinished(5000)) {
        sshd->kill();
        sshd->waitForFinished(5000);
    }
    // Connections outlive the listener: they end too.
    for (const qint64 pid : all.mid(1))
        ::kill(pid_t(pid), SIGKILL);
    sshd.reset();
}

// Keeps serverPort and the client's keys, so URLs and identities made earlier stay valid. On
// failure the old server is already gone.
bool SshServer::restart(bool newHostKey)
{
    stop();
    if (newHostKey && !makeHostKey())
        return false;
    QString why;
    // The port was just freed; a bind that races with its last connection's end is tried again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (launch(&why))
            return true;
        if (!why.contains(QLatin1String("Address already in use")))
            return false;
        // 50 attempts with this pause give the port about 5 s to come free, besides the time the
        // launches take.
        QThread::msleep(100);
    }
    return false;
}

SshAgent::SshAgent(const QString &socketFolder)
    : socket(socketFolder + QStringLiteral("/agent.sock")), previous(qgetenv("SSH_AUTH_SOCK")),
      hadPrevious(qEnvironmentVariableIsSet("SSH_AUTH_SOCK"))
{
    // A leftover socket file would keep the agent from binding and would end the wait below at
    // once, as if the agent were ready.
    QFile::remove(socket);
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.setStandardOutputFile(QProcess::nullDevice());
    agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    if (!agent.waitForStarted())
        return;
    const QDeadlineTimer deadline(20000);
    // The condition does the work: it looks for the socket every 20 ms and gives up after 20 s or
    // when the agent ends.
    while (!QFile::exists(socket) && !deadline.hasExpired() && !agent.waitForFinished(20)) {
    }
    running = QFile::exists(socket);
    if (running)
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket));
}

SshAgent::~SshAgent()
{
    // A variable that was set but empty differs from one that was not set, and the saved value
    // alone can't tell them apart.
    if (hadPrevious)
        qputenv("SSH_AUTH_SOCK", previous);
    else
        qunsetenv("SSH_AUTH_SOCK");
    agent.terminate();
    if (!agent.waitForFinished(5000))
        agent.kill();
    agent.waitForFinished();
}

// ssh-add inherits SSH_AUTH_SOCK from this process and so reaches this agent; without a running
// agent it could reach the user's own, hence the check.
bool SshAgent::add(const QString &keyFile)
{
    return running && runProgram(QStringLiteral("ssh-add"), {keyFile}).ok;
}
