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

#else

bool displayAvailable(const QStringList &args, const QProcessEnvironment &env)
{
    // The toolkit's own order: the command line over the environment.
    QString platforms = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-platform") || args.at(i) == QLatin1String("--platform"))
            platforms = args.at(i + 1);
    }
    static const QStringList withoutDisplay = {
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl"), QStringLiteral("vnc"),
        QStringLiteral("linuxfb"), QStringLiteral("eglfs"), QStringLiteral("vkkhrdisplay")};
    const QStringList names = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (withoutDisplay.contains(name.section(QLatin1Char(':'), 0, 0).trimmed()))
            return true;
    }
    return !env.value(QStringLiteral("DISPLAY")).isEmpty() || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

#endif
