/*
 * Turns a task's settings into the filter for a walk of the source tree, with suffixes in lower
 * case and excluded paths parted into folders and files.
 */
#include "engine/ScanFilter.h"

namespace {

// "JPG  png " -> {"jpg", "png"}; blank text gives no suffixes.
QStringList suffixList(const QString &text)
{
    const QString simplified = text.simplified();
    // Splitting an empty text would give one empty suffix instead of an empty list.
    if (simplified.isEmpty())
        return {};
    return simplified.toLower().split(QLatin1Char(' '));
}

} // namespace

ScanFilter makeScanFilter(const TaskRecord &record)
{
    const TaskSetting &s = record.setting;
    ScanFilter filter;
    // An enabled admit list wins: the excluded suffixes and shortcuts are then ignored, while the
    // hidden and sub settings apply either way.
    if (s.admit.enable) {
        filter.admitExts = suffixList(s.admit.ext);
    } else if (s.exclude.enable) {
        filter.excludeExts = suffixList(s.exclude.ext);
        filter.excludeShortcuts = s.exclude.lnk;
    }
    filter.excludeHidden = s.exclude.hide;
    filter.excludeSub = s.exclude.sub;
    for (const ExclPath &p : s.exclPaths) {
        if (p.type == QLatin1String("dir"))
            filter.excludedDirs.append(p.path);
        else if (p.type == QLatin1String("file"))
            filter.excludedFiles.append(p.path);
    }
    filter.active = true;
    return filter;
}
