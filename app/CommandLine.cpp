/*
 * Answers the options that need no window and leaves the rest alone. answerCommandLine compares
 * the raw arguments with the known options, takes its text from usage() or builds the version
 * line, and writes it out. It makes no application object; its result tells the caller whether to
 * go on starting.
 */
#include "app/CommandLine.h"

#include "common/AppConstants.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

static QString usage()
{
    QString text = QStringLiteral(
        "用法 / Usage: qinglange-backup [--help | --version] [Qt options]\n"
        "\n"
        "青岚鸽文件备份软件：让文件夹的备份副本保持最新。需要桌面会话（X11 或 Wayland）。\n"
        "QingLanGe Backup keeps copies of your folders up to date. It needs a desktop session (X11 or Wayland).\n"
        "\n"
        "  -h, --help     显示本说明 / show this help\n"
        "  --version      显示版本 / show the version\n"
        "\n"
        "其余参数交给 Qt，例如 -platform xcb。/ Other arguments go to Qt, e.g. -platform xcb.\n");
    if (isInstalledBuild())
        text += QStringLiteral("数据文件夹 / Data folder: $XDG_DATA_HOME/qinglange-backup/data "
                               "(~/.local/share/qinglange-backup/data)\n");
    else
        text += QStringLiteral("数据文件夹 / Data folder: 程序旁的 data/，没有时在开发文件夹中 / data/ beside the "
                               "program, else in the development folder\n");
    return text;
}

int answerCommandLine(int argc, char *argv[])
{
    // Starts after the program's own name. The first known option wins: "--version --help" prints
    // the version alone.
    for (int i = 1; i < argc; ++i) {
        QString text;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            text = usage();
        else if (std::strcmp(argv[i], "--version") == 0)
            text = QStringLiteral("青岚鸽备份 qinglange-backup %1\n").arg(QStringLiteral(QINGLAN_VERSION));
        else
            continue;
        // Written as UTF-8 bytes, so the Chinese text does not depend on a locale conversion in
        // stdio.
        const QByteArray out = text.toUtf8();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    return -1;
}
