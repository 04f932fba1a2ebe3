/*
 * Turns the arguments of the command-line tool into one CliCommand; no task is looked up here.
 * parseCommandLine finds the command in a table, takes its fixed arguments by position and hands
 * the rest to readOptions, which accepts an option only for the kinds of command that take it. The
 * helpers share that CliCommand and the text why, so the first failure ends the parse with its
 * sentence and may leave the command partly filled. sourceRelativePath belongs to a later step, as
 * it needs the task's source folder.
 */
#include "app/cli/CliArgs.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "engine/RestorePath.h"
#include "remote/SftpUrl.h"

#include <QRegularExpression>

namespace {

// A whole number names the task by its id, anything else by its source folder.
bool readTask(const QString &text, CliCommand &c, QString &why)
{
    // The sign belongs to the pattern so that "-3" is refused below as a bad id and not taken for
    // a folder. A folder named by digits alone, such as 2024, is read as an id for the same
    // reason.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(text).hasMatch()) {
        if (text.isEmpty()) {
            why = say("任务的源目录不能为空", "a task's source folder cannot be empty");
            return false;
        }
        // taskId stays 0 here, which no accepted id can be, so the two ways of naming a task
        // remain distinct.
        c.taskSource = text;
        return true;
    }
    // Matching the pattern is not enough: 99999999999 does not fit an int and leaves ok false,
    // while 0 and -3 convert but are not positive. "+7" passes and gives 7.
    bool ok = false;
    c.taskId = text.toInt(&ok);
    if (ok && c.taskId > 0)
        return true;
    why = say("任务编号应为正整数：%1", "a task id is a positive whole number: %1").arg(text);
    return false;
}

// The commands that reach a task's copy folder take the key file for one on a server: add keeps it in
// the task's settings, the others use it for that run alone.
bool takesIdentity(CliCommand::Kind kind)
{
    switch (kind) {
    case CliCommand::Kind::Add:
    case CliCommand::Kind::Run:
    case CliCommand::Kind::Versions:
    case CliCommand::Kind::Restore:
    case CliCommand::Kind::Verify:
        return true;
    // A command not listed above has --identity refused by readOptions as an unknown argument.
    default:
        return false;
    }
}

// What add needs besides its options: both folders, and an sftp:// address that is well formed; a key
// file goes with such an address alone.
bool readNewTask(const CliCommand &c, QString &why)
{
    // Catches both an option left out and one given an empty value, because readOptions stores
    // --source and --copy without checking them.
    if (c.source.isEmpty() || c.copy.isEmpty()) {
        why = say("add 需要 --source 和 --copy", "add needs --source and --copy");
        return false;
    }
    // Two separate questions: whether the text is meant as a remote address, and whether it can be
    // parsed as one. A malformed address is refused here and does not pass on as the name of a
    // local folder.
    const bool remote = remote::isRemotePath(c.copy);
    if (remote && !remote::parseSftpUrl(c.copy)) {
        why = say("远程文件夹的地址应为 sftp://用户@主机[:端口]/绝对路径：%1",
                  "a remote folder's address is sftp://user@host[:port]/absolute-path: %1")
                  .arg(c.copy);
        return false;
    }
    // Both options concern a server connection, so with a local copy folder they are an error and
    // are not silently dropped. When both are given, the message names --identity.
    if (!remote && (!c.identity.isEmpty() || !c.acceptHostKey.isEmpty())) {
        why = c.identity.isEmpty()
            ? say("--accept-host-key 只用于 sftp:// 远程备份目录", "--accept-host-key goes with an sftp:// copy folder only")
            : say("--identity 只用于 sftp:// 远程备份目录", "--identity goes with an sftp:// copy folder only");
        return false;
    }
    return true;
}

// The options after a command's fixed arguments; false with why on anything the command does not take.
bool readOptions(const QStringList &rest, CliCommand &c, QString &why)
{
    // Options may come in any order, and a repeated one overwrites the earlier value: "--percent
    // 10 --percent 20" gives 20. Each branch tests the kind along with the name, so "list --full"
    // falls through to the unknown argument at the end.
    for (int i = 0; i < rest.size(); ++i) {
        const QString &a = rest.at(i);
        const bool restore = c.kind == CliCommand::Kind::Restore;
        // Takes the next argument as the option's value and moves i onto it, so that the loop does
        // not read it again as an option. The value is not inspected: "--note --copy" makes
        // "--copy" the note. An option at the very end has no value and fails.
        const auto value = [&](QString &into) {
            if (i + 1 >= rest.size()) {
                why = say("%1 后面缺少值", "%1 needs a value").arg(a);
                return false;
            }
            into = rest.at(++i);
            return true;
        };
        // A value that cannot be empty: needs says what it names.
        const auto given = [&](QString &into, const QString &needs) {
            if (!value(into))
                return false;
            if (into.isEmpty())
                why = needs;
            return !into.isEmpty();
        };
        if (c.kind == CliCommand::Kind::Run && a == QLatin1String("--full")) {
            c.full = true;
        } else if (c.kind == CliCommand::Kind::Run && a == QLatin1String("--diff")) {
            c.diff = true;
        } else if (c.kind == CliCommand::Kind::Run && a == QLatin1String("--allow-deletions")) {
            c.allowDeletions = true;
        } else if (restore && a == QLatin1String("--version")) {
            // This is the name of a version to restore from; the program's own --version is
            // recognised only as the first argument, before any options are read.
            if (!given(c.version, say("--version 需要版本名", "--version needs a version name")))
                return false;
        } else if (restore && a == QLatin1String("--to")) {
            if (!given(c.to, say("--to 需要文件夹", "--to needs a folder")))
                return false;
        } else if (c.kind == CliCommand::Kind::Verify && a == QLatin1String("--percent")) {
            QString text;
            if (!value(text))
                return false;
            // The whole text must be a number: "10%" and "abc" leave ok false. 1 and 100 are both
            // accepted; 0 and 101 are not.
            bool ok = false;
            c.percent = text.toInt(&ok);
            if (!ok || c.percent < 1 || c.percent > 100) {
                why = say("--percent 应为 1 到 100 的整数", "--percent takes a whole number from 1 to 100");
                return false;
            }
        } else if (restore && a == QLatin1String("--existing")) {
            QString choice;
            if (!value(choice))
                return false;
            // The three words are matched exactly, case included. Without the option the field
            // keeps its default, Skip, which is the same as giving "skip".
            if (choice == QLatin1String("skip"))
                c.existing = ExistingFiles::Skip;
            else if (choice == QLatin1String("older"))
                c.existing = ExistingFiles::ReplaceOlder;
            else if (choice == QLatin1String("replace"))
                c.existing = ExistingFiles::Replace;
            else {
                why = say("--existing 只能是 skip、older 或 replace", "--existing takes skip, older or replace");
                return false;
            }
        } else if (c.kind == CliCommand::Kind::Add && a == QLatin1String("--source")) {
            // An empty value passes here and is refused by readNewTask, with the same message as a
            // missing option.
            if (!value(c.source))
                return false;
        } else if (c.kind == CliCommand::Kind::Add && a == QLatin1String("--copy")) {
            if (!value(c.copy))
                return false;
        } else if (takesIdentity(c.kind) && a == QLatin1String("--identity")) {
            if (!given(c.identity, say("--identity 需要密钥文件", "--identity needs a key file")))
                return false;
        } else if (c.kind == CliCommand::Kind::Add && a == QLatin1String("--note")) {
            // The one value that may be empty without any later check here, since a note is
            // optional.
            if (!value(c.note))
                return false;
        } else if (c.kind == CliCommand::Kind::Add && a == QLatin1String("--accept-host-key")) {
            if (!given(c.acceptHostKey, say("--accept-host-key 需要指纹", "--accept-host-key needs a fingerprint")))
                return false;
        } else if (c.kind == CliCommand::Kind::Pause && a == QLatin1String("--for")) {
            QString minutes;
            if (!value(minutes))
                return false;
            bool ok = false;
            c.forMinutes = minutes.toInt(&ok);
            // The upper limit is seven days, 7 * 24 * 60 = 10080 minutes. 0 has to be refused
            // because in forMinutes it stands for a pause without an end, which is asked for by
            // leaving out --for.
            if (!ok || c.forMinutes <= 0 || c.forMinutes > 7 * 24 * 60) {
                why = say("--for 需要 1 到 10080 之间的分钟数", "--for takes minutes from 1 to 10080");
                return false;
            }
        } else {
            // Also reached by surplus arguments without dashes, such as the second path in
            // "versions 3 a b".
            why = say("未知参数：%1", "unknown argument: %1").arg(a);
            return false;
        }
    }
    // Checked after the loop so that the order of the two does not matter. Neither given is valid
    // and leaves both false.
    if (c.full && c.diff) {
        why = say("--full 和 --diff 不能同时使用", "--full and --diff exclude each other");
        return false;
    }
    // Only add has options it cannot do without, and whether they are all there is known only once
    // the whole list is read.
    return c.kind != CliCommand::Kind::Add || readNewTask(c, why);
}

} // namespace

// The order of the steps matters: --version is tested by position, help next, and only then is the
// first argument looked up as a command. On success why is left as the caller passed it.
bool parseCommandLine(const QStringList &args, CliCommand &c, QString &why)
{
    // Clears what an earlier parse left and sets the kind to Help, which is why the help branch
    // below can return without setting it.
    c = CliCommand();
    if (args.isEmpty()) {
        why = say("缺少命令", "no command given");
        return false;
    }
    if (args.first() == QLatin1String("--version")) {
        c.kind = CliCommand::Kind::Version;
        // No option is accepted for the kind Version, so anything after it is reported by
        // readOptions as an unknown argument.
        return args.size() == 1 || readOptions(args.mid(1), c, why);
    }
    // Tested before the command and its arguments are checked, so "restore --help" shows the help
    // and does not complain about a missing id and path. It also applies where the word stands as
    // an option's value.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))
        || args.first() == QLatin1String("help"))
        return true;
    const QString &name = args.first();
    // takesId means that the command's first argument names a task, by id or by source folder.
    // takesPath relies on takesId: the path is read from position 2, which the size check covers
    // only when both are set.
    struct Shape {
        const char *name;
        CliCommand::Kind kind;
        bool takesId;
        bool takesPath;
    };
    // A new command needs a row here, its options in readOptions and an entry in both languages of
    // helpText.
    static const Shape shapes[] = {
        {"list", CliCommand::Kind::List, false, false},
        {"add", CliCommand::Kind::Add, false, false},
        {"run", CliCommand::Kind::Run, true, false},
        {"history", CliCommand::Kind::History, true, false},
        {"versions", CliCommand::Kind::Versions, true, true},
        {"restore", CliCommand::Kind::Restore, true, true},
        {"verify", CliCommand::Kind::Verify, true, false},
        {"schedule", CliCommand::Kind::Schedule, true, false},
        {"pause", CliCommand::Kind::Pause, true, false},
        {"resume", CliCommand::Kind::Resume, true, false},
    };
    const Shape *shape = nullptr;
    for (const Shape &s : shapes) {
        if (name == QLatin1String(s.name))
            shape = &s;
    }
    if (!shape) {
        why = say("未知命令：%1", "unknown command: %1").arg(name);
        return false;
    }
    c.kind = shape->kind;
    // Counts the command's name and its fixed arguments: list gives 1, run 2, restore 3. The same
    // number is the least size allowed and the place where the options begin, so "run 5 --full"
    // hands on "--full" alone.
    const int fixed = 1 + (shape->takesId ? 1 : 0) + (shape->takesPath ? 1 : 0);
    if (args.size() < fixed) {
        // With fixed at 1 this point cannot be reached, as args is not empty; so the message only
        // has to tell a task and a path from a task alone.
        why = shape->takesPath ? say("%1 需要任务编号和路径", "%1 needs a task id and a path").arg(name)
                               : say("%1 需要任务编号", "%1 needs a task id").arg(name);
        return false;
    }
    if (shape->takesId && !readTask(args.at(1), c, why))
        return false;
    // Taken by position, whatever it looks like: in "restore 3 --to /tmp" the path becomes "--to",
    // and "/tmp" is then refused as an unknown argument. Whether the path lies in the source
    // folder is checked later by sourceRelativePath.
    if (shape->takesPath)
        c.path = args.at(2);
    return readOptions(args.mid(fixed), c, why);
}

QString helpText()
{
    // The Chinese and the English text describe the same commands, so a change to an option, a
    // default or an exit code goes into both. Backslashes are doubled for the literal: four of
    // them print as two, and "\\t" prints as a backslash and a t. No arg() is applied here, so the
    // percent signs stay as written.
    return say(
        "用法：qinglange-cli 命令 [参数]\n"
        "      qinglange-cli --help | --version\n"
        "\n"
        "命令：\n"
        "  list                     列出任务：编号、源目录、备份目录、备注、上次备份时间、上次结果\n"
        "  add --source DIR --copy DIR|sftp://USER@HOST[:PORT]/PATH [--identity FILE] [--note TEXT]\n"
        "      [--accept-host-key SHA256:…]\n"
        "                           新建任务（新任务的默认设置），输出其编号。远程备份目录只用密钥登录：\n"
        "                           SSH 代理，或 --identity 指定的私钥文件；先测试连接，服务器上的文件夹须已存在。\n"
        "                           主机密钥按 ~/.ssh/known_hosts 检查；未知的密钥显示其指纹，核对后用\n"
        "                           --accept-host-key 指纹 加入。\n"
        "  run ID [--full|--diff]   运行任务一次，与窗口中的“手动备份”相同（默认：从未备份的任务全量，否则差异）\n"
        "         [--allow-deletions]  确认删除：上次因删除过多而暂停的删除这次照做\n"
        "  history ID               任务的备份和恢复记录，最新的在前\n"
        "  versions ID PATH         PATH 保存下来的各个状态：备份目录和每个版本，最新的在前\n"
        "  restore ID PATH [--version NAME] [--to DIR] [--existing skip|older|replace]\n"
        "                           从备份目录（或 --version 指定的版本）恢复文件或文件夹 PATH，\n"
        "                           恢复到原位置（或 --to 指定的文件夹）。已存在的文件：skip 跳过（默认），\n"
        "                           older 只替换较旧的，replace 替换。不删除任何文件。\n"
        "  verify ID [--percent P]  校验备份：读出备份目录中的文件，与 MD5 记录或源文件比较；已损坏的副本从源文件\n"
        "                           重新复制。--percent 每次只校验 P%，轮流进行，100/P 次覆盖全部文件。\n"
        "  schedule ID              下次自动备份的时间（本地时间 YYYY-MM-DD HH:MM）和是否需要补做错过的备份\n"
        "  pause ID [--for MINUTES] 暂停正在运行的备份（窗口或另一个命令运行的），直到 resume 或 MINUTES 分钟后\n"
        "  resume ID                继续已暂停的备份\n"
        "\n"
        "run、versions、restore 和 verify 也接受 --identity FILE：这一次用该私钥文件连接远程备份目录（不保存）。\n"
        "ID 是任务编号（list 的第一列，窗口中“文件夹路径”的提示里的“任务编号”），或任务的源目录。\n"
        "PATH 相对于任务的源目录（“.” 为整个源目录）。任务数据与窗口程序相同（data/ 文件夹）。\n"
        "输出每行一项，字段以制表符分隔；字段内的反斜杠、制表符和换行写作 \\\\、\\t、\\n。\n"
        "语言随 LC_ALL / LC_MESSAGES / LANG：以 zh 开头为中文，否则为英文。\n"
        "\n"
        "退出码：0 成功，1 有警告，2 失败，3 已取消，64 用法错误，75 任务正在运行（窗口或另一个命令）；\n"
        "pause 和 resume：0 已通知正在运行的备份，2 没有正在运行的备份。\n",
        "Usage: qinglange-cli COMMAND [ARGUMENTS]\n"
        "       qinglange-cli --help | --version\n"
        "\n"
        "Commands:\n"
        "  list                     the tasks: id, source, copy, note, last backup time, last outcome\n"
        "  add --source DIR --copy DIR|sftp://USER@HOST[:PORT]/PATH [--identity FILE] [--note TEXT]\n"
        "      [--accept-host-key SHA256:…]\n"
        "                           makes a task with the defaults for new tasks and prints its id. A remote\n"
        "                           copy folder is reached by key only: the SSH agent, or the private key file\n"
        "                           --identity names; the connection is tested first, and the folder must exist\n"
        "                           on the server. Host keys are checked against ~/.ssh/known_hosts: an unknown\n"
        "                           one is shown by its fingerprint, and added by --accept-host-key FINGERPRINT.\n"
        "  run ID [--full|--diff]   one pass of the task, the same as \"manual backup\" in the window\n"
        "                           (default: full for a task never backed up, else differential)\n"
        "         [--allow-deletions]  confirms the deletions a pass held back as too many: this pass makes them\n"
        "  history ID               the task's backups and restores, newest first\n"
        "  versions ID PATH         the kept states of PATH: the copy folder and each version, newest first\n"
        "  restore ID PATH [--version NAME] [--to DIR] [--existing skip|older|replace]\n"
        "                           brings back the file or folder PATH from the copy folder (or the version\n"
        "                           --version names) to its original place (or into the folder --to names).\n"
        "                           Files that exist: skip them (default), replace only older ones, or\n"
        "                           replace them. Nothing is ever deleted.\n"
        "  verify ID [--percent P]  reads the copy folder's files back and compares them with their MD5 digests or\n"
        "                           the source files; a damaged copy is copied again from the source. --percent\n"
        "                           reads P% of the files each time, in turn: 100/P runs read every file once.\n"
        "  schedule ID              the next automatic backup (local time, YYYY-MM-DD HH:MM) and whether a\n"
        "                           missed one is to be caught up\n"
        "  pause ID [--for MINUTES] pauses the task's running backup (run by the window or another command)\n"
        "                           until resume, or for MINUTES minutes\n"
        "  resume ID                lets a paused backup go on\n"
        "\n"
        "run, versions, restore and verify take --identity FILE too: the private key file for a copy folder on\n"
        "a server for that run alone (not stored).\n"
        "ID is the task's id (the first field of list; \"任务编号\" in the tool tip of the window's path cell)\n"
        "or the task's source folder. PATH is relative to the task's source folder (\".\" the whole folder).\n"
        "The tasks are the window's (its data/ folder). Output: one item a line, fields separated by tabs;\n"
        "a backslash, tab or line break inside a field is written \\\\, \\t or \\n. Language by LC_ALL /\n"
        "LC_MESSAGES / LANG: Chinese when it begins with zh, else English.\n"
        "\n"
        "Exit codes: 0 ok, 1 warning, 2 failed, 3 cancelled, 64 usage error, 75 task in use (by the window\n"
        "or another command); pause and resume: 0 a running backup was reached, 2 none runs.\n");
}

// Separate from parsing because the parser knows the task only by its id or folder text, while
// this check needs its source folder. The message quotes the path as it was typed.
bool sourceRelativePath(const CliCommand &command, const QString &sourceRoot, QString &relative)
{
    if (relativeRestorePath(command.path, sourceRoot, relative))
        return true;
    printMessage(say("路径不在任务的源目录中：%1", "the path is not inside the task's source folder: %1").arg(command.path));
    return false;
}
