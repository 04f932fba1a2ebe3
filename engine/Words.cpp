/*
 * Ties the engine's enum values to fixed tables of words: a key plus a Chinese and an English
 * wording for each value. The wordsOf overloads go from a value to its row, wordText and wordKey
 * take one string out of that row, and the fromKey overloads search the same tables backwards from
 * a key. A second table holds whole sentences for failures, which failureSentence fills with a
 * path; restoreFailureSentence replaces two of its answers and passes the rest on. The tables are
 * constant and nothing else is kept between calls, so the functions need no order of calls.
 */
#include "engine/Words.h"

#include <iterator>

namespace {

// One table row. The same type serves lookups in both directions, so a key and its wordings cannot
// drift apart between them.
template<typename T>
struct Entry {
    T value;
    Words words;
};

// Failed has to stay last: find falls back to the last row, so an outcome without a row reads as a
// failure and never as a success.
const Entry<Outcome> kOutcomes[] = {
    {Outcome::Success, {"ok", "成功", "ok"}},
    {Outcome::Warning, {"warning", "有警告", "warning"}},
    {Outcome::Cancelled, {"cancelled", "已取消", "cancelled"}},
    {Outcome::Failed, {"failed", "失败", "failed"}},
};

// Keys need to be unique only within one table: "restore" and "verify" stand here and in
// kOperations too, and the type of the value asked for picks the table.
const Entry<PassKind> kKinds[] = {
    {PassKind::Full, {"full", "全量", "full"}},
    {PassKind::Automatic, {"automatic", "自动", "automatic"}},
    {PassKind::Restore, {"restore", "恢复", "restore"}},
    {PassKind::Verify, {"verify", "校验", "verify"}},
    {PassKind::Differential, {"differential", "差异", "differential"}},
};

// No fromKey overload searches this table, so the keys of phases are only given out here, not read
// back.
const Entry<Phase> kPhases[] = {
    {Phase::Listing, {"listing", "正在读取源目录", "listing the source"}},
    {Phase::Comparing, {"comparing", "正在比较", "comparing"}},
    {Phase::Digests, {"digests", "正在计算MD5", "computing MD5 digests"}},
    {Phase::Copying, {"copying", "正在复制", "copying"}},
    {Phase::Redundant, {"redundant", "正在处理多余文件", "handling redundant items"}},
    {Phase::Verifying, {"verifying", "正在校验备份", "verifying the copy"}},
    {Phase::Version, {"version", "正在创建版本", "making the version"}},
};

// Other must stay the last row, as it answers for any reason without one; add new reasons above
// it. Such a reason gets the key "other", which fromKey then reads back as Reason::Other, so the
// original value is lost on the way.
const Entry<Reason> kReasons[] = {
    {Reason::Permission, {"permission", "权限不足", "permission denied"}},
    {Reason::NoSpace, {"no_space", "磁盘空间不足", "no space left on the disk"}},
    {Reason::NameTooLong, {"name_too_long", "路径过长", "path too long"}},
    {Reason::Unreadable, {"unreadable", "文件被占用或无法读取", "file in use or unreadable"}},
    {Reason::Busy, {"busy", "文件被占用", "file in use by another program"}},
    {Reason::Writing, {"writing", "正在写入", "still being written"}},
    {Reason::Changed, {"changed", "文件在备份时发生变化", "changed during the backup"}},
    {Reason::FolderUnreadable, {"folder_unreadable", "文件夹无法读取", "folder cannot be read"}},
    {Reason::ForeignLink, {"foreign_link", "链接属于其他用户，未跟随", "link of another user, not followed"}},
    {Reason::SourceMissing, {"source_missing", "源目录不存在", "source folder missing"}},
    {Reason::SourceUnreadable, {"source_unreadable", "源目录无法读取", "source folder cannot be read"}},
    {Reason::SourceEmpty, {"source_empty", "源目录为空", "source folder empty"}},
    {Reason::CopyMissing, {"copy_missing", "备份目录不存在", "copy folder missing"}},
    {Reason::CopyEmpty, {"copy_empty", "备份目录为空", "copy folder empty"}},
    {Reason::CopyNotWritable, {"copy_not_writable", "备份目录不可写", "copy folder not writable"}},
    {Reason::NotAbsolute, {"not_absolute", "目录不是完整路径", "folder is not a full path"}},
    {Reason::VersionFailed, {"version_failed", "未能创建版本", "version not made"}},
    {Reason::VersionIncomplete, {"version_incomplete", "版本不完整", "version incomplete"}},
    {Reason::Database, {"database", "数据库错误", "database error"}},
    {Reason::MountGone, {"mount_gone", "挂载的磁盘不在", "the disk mounted here is not there"}},
    {Reason::CaseTwin, {"case_twin", "名称仅大小写不同", "name differs from another only in case"}},
    {Reason::ConnectionCut, {"connection_cut", "连接已断开", "connection to the server lost"}},
    {Reason::NoConnection, {"no_connection", "无法连接到服务器", "cannot connect to the server"}},
    {Reason::TargetExists, {"target_exists", "目标位置已有此文件，按选择跳过", "file already there, skipped as chosen"}},
    {Reason::TargetNewer,
     {"target_newer", "目标位置的文件不比所选状态旧，已跳过", "file there is not older than the chosen state, skipped"}},
    {Reason::NotKept, {"not_kept", "所选的备份中没有此项", "not kept in the chosen backup"}},
    {Reason::KeptLink, {"kept_link", "备份中此项是链接或特殊文件，不恢复", "a link or special file, not restored"}},
    {Reason::TargetLink, {"target_link", "目标路径中有链接，为安全起见未写入", "a link on the target path, not written"}},
    {Reason::TargetBlocked, {"target_blocked", "目标位置有同名但类型不同的项", "an item of another type stands there"}},
    {Reason::PointMissing, {"point_missing", "所选的备份目录或版本不存在", "the chosen copy or version is missing"}},
    {Reason::TargetMissing, {"target_missing", "恢复到的文件夹不存在", "the folder to restore into is missing"}},
    {Reason::TargetInBackup,
     {"target_in_backup", "不能恢复到备份目录或版本目录之中", "cannot restore into the copy or version folder"}},
    {Reason::TargetInsideKept,
     {"target_inside_kept", "恢复目标在备份目录内", "the restore target lies inside the copy or version folder"}},
    {Reason::CopyDamaged, {"copy_damaged", "副本已损坏，已从源文件重新复制", "copy damaged, copied again from the source"}},
    {Reason::CopyDamagedKept, {"copy_damaged_kept", "副本已损坏，未能重新复制", "copy damaged, could not be copied again"}},
    {Reason::SourceChangedInPlace,
     {"source_changed_in_place", "源文件内容变化但时间未变", "source content changed without a new time"}},
    {Reason::Other, {"other", "其他错误", "other error"}},
};

// Copy must stay first: wordsOf(Operation) names index 0 as its fallback, unlike the other tables,
// which use their last row.
const Entry<Operation> kOperations[] = {
    {Operation::Copy, {"copy", "复制", "copy"}},
    {Operation::Read, {"read", "读取", "read"}},
    {Operation::Remove, {"remove", "删除", "remove"}},
    {Operation::Trash, {"trash", "移到回收站", "move to trash"}},
    {Operation::Version, {"version", "创建版本", "version"}},
    {Operation::Restore, {"restore", "恢复", "restore"}},
    {Operation::Verify, {"verify", "校验", "verify"}},
};

// The order of the rows is also the order in which skippedText lists the kinds, so moving a row
// changes the text users see.
const Entry<SkipKind> kSkipWords[] = {
    {SkipKind::Hidden, {"hidden", "隐藏", "hidden"}},
    {SkipKind::Extension, {"extension", "扩展名", "extension"}},
    {SkipKind::Shortcut, {"shortcut", "快捷方式", "shortcut"}},
    {SkipKind::SubFolder, {"subfolder", "子文件夹", "sub-folder"}},
    {SkipKind::Path, {"path", "排除的路径", "excluded path"}},
};

// The entry of value; the table's fallback (its last entry, or for operations its first) otherwise.
template<typename T, size_t N>
const Words &find(const Entry<T> (&table)[N], T value, size_t fallback = N - 1)
{
    // A plain scan, so the rows need not follow the order of the enum. The reference returned
    // points into a static table and stays valid while the program runs.
    for (const Entry<T> &e : table) {
        if (e.value == value)
            return e.words;
    }
    // The index is not checked, so a fallback passed in must be below N. The default N - 1 exists
    // in every table, since an array has at least one row.
    return table[fallback].words;
}

// The reverse of find, but without a fallback: an unknown key is reported by false, and value is
// then left as the caller set it. The match is exact, upper and lower case included, and an empty
// key finds nothing because no row has one.
template<typename T, size_t N>
bool findKey(const Entry<T> (&table)[N], const QString &key, T &value)
{
    for (const Entry<T> &e : table) {
        if (key == QLatin1String(e.words.key)) {
            value = e.value;
            return true;
        }
    }
    return false;
}

// The sentences of failed passes and restores, Chinese then English; %1 is the path.
struct Sentence {
    Reason reason;
    const char *chinese;
    const char *english;
    bool unchanged; // nothing of the backup was given up: the sentence says so
};

// Reasons without a row get a short form from failureSentence. Each text holds %1 once and ends in
// its own full stop, because the remark for unchanged is joined straight onto it.
const Sentence kSentences[] = {
    {Reason::SourceMissing, "源目录不存在或无法读取（移动硬盘是否已拔出？）：%1。",
     "The source folder is missing or cannot be read (was a removable drive unplugged?): %1.", true},
    {Reason::SourceUnreadable, "源目录在备份过程中消失或无法读取：%1。多余的文件没有处理。",
     "The source folder vanished or became unreadable during the backup: %1. Redundant items were left as "
     "they were.",
     false},
    {Reason::SourceEmpty, "源目录是空的，而备份中已有文件（移动硬盘是否未挂载，或文件夹被移走？）：%1。",
     "The source folder is empty while the backup holds files (is a drive not mounted, or was the folder "
     "moved?): %1.",
     true},
    {Reason::CopyMissing, "备份目录不存在或无法打开（移动硬盘是否已拔出？）：%1。",
     "The copy folder is missing or cannot be opened (was a removable drive unplugged?): %1.", true},
    {Reason::CopyEmpty, "备份目录是空的，而上次备份记录了文件（移动硬盘是否换过或未挂载？）：%1。",
     "The copy folder is empty while the last backup recorded files (was the drive changed or not "
     "mounted?): %1.",
     true},
    {Reason::CopyNotWritable, "备份目录不可写：%1。", "The copy folder is not writable: %1.", false},
    {Reason::NoSpace, "备份目录所在的磁盘空间不足：%1。部分文件没有备份。",
     "The disk of the copy folder is full: %1. Some files were not backed up.", false},
    {Reason::NotAbsolute, "源目录或备份目录不是完整路径：%1。", "The source or copy folder is not a full path: %1.",
     true},
    {Reason::Database, "任务数据库无法读写：%1。", "The task's database cannot be read or written: %1.", false},
    {Reason::ConnectionCut, "连接已断开：%1。部分文件没有备份，多余的文件没有处理，下次备份会继续。",
     "The connection to the server was lost: %1. Some files were not backed up and redundant items were left as "
     "they were; the next backup goes on.",
     false},
    {Reason::NoConnection, "无法连接到备份服务器：%1。", "The copy folder's server cannot be reached: %1.", true},
};

// Restores that could do nothing: nothing was written.
bool restoredNothing(Reason reason)
{
    // These four have no row in kSentences, which failureSentence searches first; a row added
    // there for one of them would take precedence over this test.
    return reason == Reason::NotKept || reason == Reason::PointMissing || reason == Reason::TargetMissing
        || reason == Reason::TargetInBackup;
}

} // namespace

const Words &wordsOf(Outcome outcome)
{
    return find(kOutcomes, outcome);
}

const Words &wordsOf(PassKind kind)
{
    return find(kKinds, kind);
}

const Words &wordsOf(Phase phase)
{
    return find(kPhases, phase);
}

const Words &wordsOf(Reason reason)
{
    return find(kReasons, reason);
}

const Words &wordsOf(Operation operation)
{
    // Index 0 makes an operation without a row read as a copy instead of as the last row, Verify.
    return find(kOperations, operation, 0);
}

const Words &wordsOf(SkipKind kind)
{
    return find(kSkipWords, kind);
}

QString wordText(const Words &words, Language language)
{
    // Any language other than Chinese gets the English wording.
    return language == Language::Chinese ? QString::fromUtf8(words.chinese) : QString::fromUtf8(words.english);
}

QString wordKey(const Words &words)
{
    // Latin-1 matches the comparison in findKey, so a key given out here is found again by
    // fromKey.
    return QString::fromLatin1(words.key);
}

// False means the key is unknown and value is untouched, so a caller can set a default beforehand.
// The same holds for the overloads below.
bool fromKey(const QString &key, Outcome &value)
{
    return findKey(kOutcomes, key, value);
}

bool fromKey(const QString &key, PassKind &value)
{
    return findKey(kKinds, key, value);
}

bool fromKey(const QString &key, Reason &value)
{
    return findKey(kReasons, key, value);
}

bool fromKey(const QString &key, Operation &value)
{
    return findKey(kOperations, key, value);
}

bool fromKey(const QString &key, SkipKind &value)
{
    return findKey(kSkipWords, key, value);
}

// Tries three forms in turn: the full sentence of kSentences, the short wording with the remark
// that nothing was restored, and last the short wording followed by a colon and the path, without
// a full stop.
QString failureSentence(Reason reason, const QString &path, Language language)
{
    const bool chinese = language == Language::Chinese;
    for (const Sentence &s : kSentences) {
        if (s.reason != reason)
            continue;
        // The path goes in by a single arg call and the rest is appended, so a path that itself
        // contains "%1" stays as it is; another arg call on the result would replace it.
        // CopyMissing with /b gives "The copy folder is missing or cannot be opened (was a
        // removable drive unplugged?): /b. The backup was not changed."
        QString text = QString::fromUtf8(chinese ? s.chinese : s.english).arg(path);
        // What the user most needs to know after the cause: nothing of the backup was given up.
        if (s.unchanged)
            text += chinese ? QStringLiteral("本次备份没有做任何更改。") : QStringLiteral(" The backup was not changed.");
        return text;
    }
    // Here arg works on the bracketed part alone, before it is joined to the short wording.
    if (restoredNothing(reason))
        return textOf(reason, language)
            + (chinese ? QStringLiteral("：%1。没有恢复任何文件。") : QStringLiteral(": %1. Nothing was restored.")).arg(path);
    return textOf(reason, language) + (chinese ? QStringLiteral("：") : QStringLiteral(": ")) + path;
}

// Words the same reasons for a restore, where the source folder is the place written to.
// SourceEmpty needs its own text because the one in kSentences speaks of a backup; ForeignLink has
// no full sentence there at all.
QString restoreFailureSentence(Reason reason, const QString &path, Language language)
{
    const bool chinese = language == Language::Chinese;
    switch (reason) {
    case Reason::ForeignLink:
        return chinese ? QStringLiteral("路径中有属于其他用户的链接，为安全起见未跟随：%1。没有恢复任何文件。").arg(path)
                       : QStringLiteral("A link of another user lies on the way, not followed for safety: %1. Nothing "
                                        "was restored.").arg(path);
    case Reason::SourceEmpty:
        return chinese ? QStringLiteral("原位置是空的，而备份中有文件（移动硬盘是否未挂载？）：%1。没有恢复任何文件。"
                                        "确要恢复到这里，请选择“恢复到其他文件夹”（命令行：--to）并选这个文件夹。").arg(path)
                       : QStringLiteral("The original place is empty while the backup holds files (is a drive not "
                                        "mounted?): %1. Nothing was restored. To restore there all the same, restore "
                                        "into another folder (--to) and choose this one.").arg(path);
    // Reasons with a row in kSentences keep that sentence here, including its remark on the
    // unchanged backup.
    default:
        return failureSentence(reason, path, language);
    }
}

// Kinds with a count of zero are left out, and with nothing skipped the result is an empty string.
// Three hidden items and one excluded path give "hidden 3, excluded path 1" in English.
QString skippedText(const SkipCounts &skipped, Language language)
{
    QStringList parts;
    for (const Entry<SkipKind> &e : kSkipWords) {
        if (skipped[e.value] > 0)
            parts << wordText(e.words, language) + QLatin1Char(' ') + QString::number(skipped[e.value]);
    }
    return parts.join(language == Language::Chinese ? QStringLiteral("、") : QStringLiteral(", "));
}
