/*
 * Answers whether a window can be shown, judging by the arguments and environment handed in.
 * Elsewhere than on Windows, displayAvailable only looks at whether a display variable is set,
 * while displayReachable also tries the local socket behind it. Both first let through a platform
 * that needs no display. On Windows both are constant.
 */
#include "platform/desktop/Display.h"

QString noDisplaySentence()
{
    return QStringLiteral(
        "青岚鸽备份需要桌面会话，但没有找到可用的显示（DISPLAY 和 WAYLAND_DISPLAY 未设置，或显示无法连接）；"
        "可在虚拟显示上试用：xvfb-run -a qinglange-backup（Debian 软件包 xvfb）。\n"
        "QingLanGe Backup needs a desktop session, but no usable display was found (DISPLAY and WAYLAND_DISPLAY "
        "are unset, or the display cannot be reached); to try it on a virtual display, run: "
        "xvfb-run -a qinglange-backup (Debian package xvfb).");
}

#ifdef Q_OS_WIN

bool displayAvailable(const QStringList &, const QProcessEnvironment &)
{
    return true;
}

bool displayReachable(const QStringList &, const QProcessEnvironment &)
{
    return true;
}

#else

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether one of the platforms chosen (the toolkit's own order: the command line over the environment)
// needs no display.
bool platformWithoutDisplay(const QStringList &args, const QProcessEnvironment &env)
{
    QString platforms = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    // A -platform without a value after it is passed over. The loop does not stop at a match, so
    // the last pair wins, over the environment too.
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-platform") || args.at(i) == QLatin1String("--platform"))
            platforms = args.at(i + 1);
    }
    static const QStringList withoutDisplay = {
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl"), QStringLiteral("vnc"),
        QStringLiteral("linuxfb"), QStringLiteral("eglfs"), QStringLiteral("vkkhrdisplay")};
    const QStringList names = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One such name in the list is enough: "xcb;offscreen:x" gives true, as the part from ':' on
    // is cut off.
    for (const QString &name : names) {
        if (withoutDisplay.contains(name.section(QLatin1Char(':'), 0, 0).trimmed()))
            return true;
    }
    return false;
}

// Whether a server accepts a connection on the local socket path, in the abstract namespace when
// abstract is set. Non-blocking: a server too busy to take it now is there all the same.
bool socketAnswers(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address already holds.
    const size_t offset = abstract ? 1 : 0;
    // One byte stays free for the ending zero of a file path: of Linux's 108 bytes, 107 are
    // usable, or 106 for an abstract name.
    if (path.isEmpty() || size_t(path.size()) + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The exact length matters: in an abstract name trailing zeros would count and name another
    // socket. For X0 it is 2 + 1 + 17 = 20.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
    // Judged before close(), which may change errno.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno == EAGAIN;
    ::close(fd);
    return answered;
}

bool xServerAnswers(const QString &display)
{
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString host = display.left(colon);
    // Nothing is tried for another host; true only means that it is not ruled out here.
    if (!host.isEmpty() && host != QLatin1String("unix"))
        return true;
    bool ok = false;
    // The screen is dropped: ":1.0" gives 1 and so the socket X1, while ":abc" fails the
    // conversion.
    const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok || number < 0)
        return false;
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
    return socketAnswers(path, true) || socketAnswers(path, false);
}

bool compositorAnswers(const QString &name, const QProcessEnvironment &env)
{
    const QString path = name.startsWith(QLatin1Char('/'))
        ? name
        : env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + name;
    return socketAnswers(QFile::encodeName(path), false);
}

} // namespace

bool displayAvailable(const QStringList &args, const QProcessEnvironment &env)
{
    return platformWithoutDisplay(args, env) || !env.value(QStringLiteral("DISPLAY")).isEmpty()
           || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool displayReachable(const QStringList &args, const QProcessEnvironment &env)
{
    if (platformWithoutDisplay(args, env))
        return true;
    const QString x = env.value(QStringLiteral("DISPLAY"));
    const QString wayland = env.value(QStringLiteral("WAYLAND_DISPLAY"));
    // Either server is enough; the compositor is tried only when X is unset or does not answer.
    return (!x.isEmpty() && xServerAnswers(x)) || (!wayland.isEmpty() && compositorAnswers(wayland, env));
}

#endif
