/*
 * Matches snapshot rows against the entries of a walked tree. compareWithSnapshot streams the rows
 * into take, which looks up each path, marks the entry found and lets judge compare the two; a row
 * without a fitting entry becomes a deletion unless the walk could not read that place. finish
 * then settles the files whose digests were pending, merges the parts in order and takes unmarked
 * entries as new. Parts write to separate Part objects and share the atomic matched flags, and
 * finish has to follow the last take.
 */
#include "engine/Comparison.h"

#include "engine/PassLog.h"
#include "store/SnapshotEntry.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// What the walk could not read is kept as it stands.
constexpr quint8 kNotRead = entryflag::Unreadable | entryflag::ForeignLink;

// The 16 bytes a stored digest stands for, or empty when the text is not 32 lower-case hex digits
// (then it equals no digest the pass computes, and the file is changed without reading it).
QByteArray storedDigest(QByteArrayView md5)
{
    if (md5.size() != 32)
        return QByteArray();
    // fromHex skips characters that are no hex digits, so without this check a damaged text would
    // yield a shorter digest instead of none.
    for (const char c : md5) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    return QByteArray::fromHex(md5.toByteArray());
}

} // namespace

struct SnapshotComparison::Impl {
    // MD5 mode: a file row whose digest the walk was still reading when the row came.
    struct Waiting {
        // The part's row count when the row came; finish sorts by it.
        qint64 order = 0;
        qint64 rowId = 0;
        qint32 entry = -1;
        std::array<char, 16> expected;
    };
    // What one part of the rows found, in its own order.
    struct Part {
        std::vector<qint64> deleted;
        std::vector<GoneRow> gone;
        std::vector<ChangedEntry> identities;
        std::vector<ChangedEntry> changedFiles;
        std::vector<ChangedEntry> changedDirs;
        // MD5 mode: changed files, each with its place among the part's rows.
        std::vector<std::pair<qint64, ChangedEntry>> digested;
        std::vector<Waiting> waiting;
        // Rows taken so far, deleted ones included. It numbers them from 1 for the sorting and
        // feeds the count of a full pass.
        qint64 rows = 0;
        // The first rows of the part, for the summary of a full pass, with whether each is still there.
        QList<SnapshotEntry> firstRows;
        QList<bool> firstPresent;
    };

    // The tree and the stop flag are held by reference, so both must outlive the comparison.
    const SourceTree &tree;
    const bool md5Mode;
    const bool fullScan;
    const std::atomic<bool> &stop;
    PassLog *const pass;
    const QByteArray prefix; // the root's bytes and "/"
    // One flag per tree entry, raised when a row of the same path and kind is found. Relaxed
    // access is enough as long as finish runs after the threads delivering rows are done.
    std::unique_ptr<std::atomic<bool>[]> matched;
    std::vector<Part> parts;
    bool lost = false;

    Impl(const SourceTree &tree, bool md5Mode, bool fullScan, int rowParts, const std::atomic<bool> &stop,
         PassLog *pass)
        : tree(tree), md5Mode(md5Mode), fullScan(fullScan), stop(stop), pass(pass), prefix(tree.rootBytes() + '/'),
          matched(std::make_unique<std::atomic<bool>[]>(size_t(qMax(1, tree.entryCount())))),
          parts(size_t(qMax(1, rowParts)))
    {
        for (qint32 i = 0; i < tree.entryCount(); ++i)
            matched[size_t(i)].store(false, std::memory_order_relaxed);
        // The digests' totals grow as the rows come.
        if (md5Mode && pass)
            pass->beginPhase(Phase::Digests);
    }

    bool take(int p, const SnapshotRowView &row)
    {
        if (stop)
            return false;
        Part &part = parts[size_t(p)];
        ++part.rows;
        const bool summarized = fullScan && part.firstRows.size() < kSummaryCap;
        bool present = false;
        qint32 at = -1;
        // With the root "/src", the row "/src/a/b" is looked up as "a/b". The root itself or a
        // path outside it is not looked up and leaves at at -1.
        if (row.path.size() > prefix.size() && row.path.startsWith(prefix))
            at = tree.find(row.path.sliced(prefix.size()));
        // The kind has to agree as well: where a folder row's path is now a readable file, the row
        // is deleted and the file, left unmatched, becomes new.
        if (at >= 0 && tree.entry(at).isDir == !row.isFile) {
            present = true;
            matched[size_t(at)].store(true, std::memory_order_relaxed);
            judge(part, at, row);
        } else if (at >= 0 ? (tree.entry(at).flags & (kNotRead | entryflag::Unlistable)) != 0
                           : tree.keeps(fs::decodeName(row.path), !row.isFile)) {
            // Below what could not be read: nothing is known of it this pass.
            present = true;
        } else {
            part.deleted.push_back(row.id);
            if (row.ino != 0 && row.path.size() > prefix.size() && row.path.startsWith(prefix))
                part.gone.push_back({row.id, row.path.sliced(prefix.size()).toByteArray(), row.isFile,
                                     qint32(row.editTime), qint32(row.fileSize), row.md5.toByteArray(), row.dev,
                                     row.ino});
        }
        // Deleted rows are recorded too, because finish charges them to the summary's budget. Each
        // part keeps up to the full cap, since the parts before it may hold few rows or none.
        if (summarized) {
            SnapshotEntry e;
            e.id = row.id;
            e.path = fs::decodeName(row.path);
            e.isFile = row.isFile;
            e.createTime = row.createTime;
            e.editTime = row.editTime;
            e.fileSize = row.fileSize;
            e.md5 = QString::fromLatin1(row.md5);
            part.firstRows.append(e);
            part.firstPresent.append(present);
        }
        return true;
    }

    void judge(Part &part, qint32 at, const SnapshotRowView &row)
    {
        const TreeEntry &e = tree.entry(at);
        // take has already marked the entry as matched, so returning here leaves it neither
        // changed nor new.
        if (e.flags & (kNotRead | entryflag::Unlistable))
            return;
        // Noted before the content is compared, so a row can stand here and in a list of changes
        // as well.
        if (row.dev != e.dev || row.ino != e.ino)
            part.identities.push_back({at, row.id});
        if (e.isDir) {
            if (row.createTime != e.stamp.createTime || row.editTime != e.stamp.editTime)
                part.changedDirs.push_back({at, row.id});
            return;
        }
        // A file the last pass read within its modification's second may have been rewritten since
        // with the same stamp: copied again.
        if (e.flags & entryflag::Unsettled) {
            part.changedFiles.push_back({at, row.id});
            return;
        }
        if (!md5Mode) {
            if (row.createTime != e.stamp.createTime || row.editTime != e.stamp.editTime
                || row.fileSize != e.stamp.fileSize)
                part.changedFiles.push_back({at, row.id});
            return;
        }
        const QByteArray expected = storedDigest(row.md5);
        if (expected.isEmpty()) {
            part.digested.push_back({part.rows, {at, row.id}});
            return;
        }
        // Announced once here and stepped once, either below or in finish for a file that waits,
        // so the progress reaches its total unless a stop comes first.
        if (pass)
            pass->expect(1, e.size);
        const WalkDigests *digests = tree.digests();
        // Blocking on the digest would hold up the rows behind this one, so the file is set aside
        // with what settle needs later.
        if (digests && digests->state(at) == WalkDigests::State::Pending) {
            Waiting w;
            w.order = part.rows;
            w.rowId = row.id;
            w.entry = at;
            // storedDigest gives either nothing or exactly 16 bytes, so this copy fits both
            // buffers.
            std::copy_n(expected.constData(), 16, w.expected.begin());
            part.waiting.push_back(w);
            return;
        }
        if (pass)
            pass->step(fs::decodeName(row.path), e.size);
        settle(part, part.rows, at, row.id, expected);
    }

    // A file without a digest of its content as the walk saw it (changed while read, unreadable)
    // is changed: its copy reads it again.
    void settle(Part &part, qint64 order, qint32 at, qint64 rowId, QByteArrayView expected)
    {
        const WalkDigests *digests = tree.digests();
        // A match is recorded nowhere, as unchanged files need no work. A tree without digests
        // makes every file that gets here changed.
        if (digests && digests->state(at) == WalkDigests::State::Read && digests->digest(at) == expected)
            return;
        part.digested.push_back({order, {at, rowId}});
    }
};

SnapshotComparison::SnapshotComparison(const SourceTree &tree, bool md5Mode, bool fullScan, int rowParts,
                                       const std::atomic<bool> &stop, PassLog *pass)
    : d(std::make_unique<Impl>(tree, md5Mode, fullScan, rowParts, stop, pass))
{
}

SnapshotComparison::~SnapshotComparison() = default;

bool SnapshotComparison::take(int part, const SnapshotRowView &row)
{
    return d->take(part, row);
}

void SnapshotComparison::rowsLost()
{
    d->lost = true;
}

bool SnapshotComparison::finish(ChangeSets &changes, PassResult &summary)
{
    const SourceTree &tree = d->tree;
    // Has to come before the waiting files are settled: one still Pending in settle would count as
    // changed.
    if (d->md5Mode && tree.digests())
        tree.digests()->finish();
    // On failure changes and summary keep what the caller had in them.
    if (d->stop || d->lost)
        return false;
    changes = ChangeSets();
    qint64 rows = 0;
    for (Impl::Part &part : d->parts) {
        for (const Impl::Waiting &w : part.waiting) {
            if (d->pass)
                d->pass->step(tree.path(w.entry), tree.entry(w.entry).size);
            d->settle(part, w.order, w.entry, w.rowId, QByteArrayView(w.expected.data(), 16));
        }
        // Files judged during the stream and files that waited are mixed here. If rows 3 and 9
        // were judged at once and row 5 waited, the sort gives 3, 5, 9.
        std::sort(part.digested.begin(), part.digested.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &c : part.digested)
            part.changedFiles.push_back(c.second);
        changes.changedFiles.insert(changes.changedFiles.end(), part.changedFiles.cbegin(), part.changedFiles.cend());
        changes.changedDirs.insert(changes.changedDirs.end(), part.changedDirs.cbegin(), part.changedDirs.cend());
        changes.deletedRows.insert(changes.deletedRows.end(), part.deleted.cbegin(), part.deleted.cend());
        changes.identityRows.insert(changes.identityRows.end(), part.identities.cbegin(), part.identities.cend());
        std::move(part.gone.begin(), part.gone.end(), std::back_inserter(changes.goneRows));
        rows += part.rows;
    }
    for (const qint32 i : tree.files()) {
        if (!d->matched[size_t(i)].load(std::memory_order_relaxed) && !(tree.entry(i).flags & kNotRead))
            changes.newFiles.push_back(i);
    }
    // Unlike a file, a folder marked Unreadable is still new when no row matches it; ForeignLink
    // alone keeps it out.
    for (const qint32 i : tree.dirs()) {
        if (!d->matched[size_t(i)].load(std::memory_order_relaxed) && !(tree.entry(i).flags & entryflag::ForeignLink))
            changes.newDirs.push_back(i);
    }
    // A full pass counts what the snapshot will hold: 10 rows with 2 deleted, 3 new files and 1
    // new folder give 12. Otherwise the changes are counted without deletions, so a pass that
    // finds nothing but deleted rows has a count of 0.
    if (d->fullScan)
        changes.count = int(rows - qint64(changes.deletedRows.size()) + qint64(changes.newFiles.size())
                            + qint64(changes.newDirs.size()));
    else
        changes.count = int(changes.newFiles.size() + changes.changedFiles.size() + changes.newDirs.size()
                            + changes.changedDirs.size());

    summary = PassResult();
    summary.count = changes.count;
    // Caps each list by itself, while summary.count keeps the uncapped number. entryOf gets the
    // tree index out of either kind of list element.
    const auto paths = [&tree](const auto &list, QStringList &out, auto entryOf) {
        for (size_t k = 0; k < list.size() && k < size_t(kSummaryCap); ++k)
            out.append(tree.path(entryOf(list[k])));
    };
    const auto plain = [](qint32 i) { return i; };
    const auto ofChanged = [](const ChangedEntry &c) { return c.entry; };
    if (!d->fullScan) {
        paths(changes.newFiles, summary.newFiles, plain);
        paths(changes.changedFiles, summary.changedFiles, ofChanged);
        paths(changes.newDirs, summary.newDirs, plain);
        paths(changes.changedDirs, summary.changedDirs, ofChanged);
        return true;
    }
    // Every examined row costs one unit of the budget, whether it is listed or not.
    int budget = kSummaryCap;
    for (const Impl::Part &part : d->parts) {
        for (int k = 0; k < part.firstRows.size() && budget > 0; ++k, --budget) {
            if (part.firstPresent.at(k))
                summary.fullList.append(part.firstRows.at(k).toMap());
        }
    }
    // The rows alone have used up the budget here. With 150 rows in one part and 5 of the first
    // 100 deleted, the list ends at 95 entries and no new ones fill the gap.
    if (rows > kSummaryCap)
        return true;
    // Spends what the rows left over: after 97 rows there is room for 3 new entries. False means
    // an entry no longer fitted.
    const auto appendEntries = [&](const std::vector<qint32> &entries, const QString &type) {
        for (const qint32 i : entries) {
            if (budget == 0)
                return false;
            summary.fullList.append(QVariantMap{{QStringLiteral("path"), tree.path(i)}, {QStringLiteral("type"), type}});
            --budget;
        }
        return true;
    };
    // Folders get a turn once all new files have fitted, so two files and then one folder fill
    // those 3 places.
    if (appendEntries(changes.newFiles, QStringLiteral("file")))
        appendEntries(changes.newDirs, QStringLiteral("dir"));
    return true;
}

bool compareWithSnapshot(const QString &connectionName, const SourceTree &tree, bool md5Mode, bool fullScan,
                         const std::atomic<bool> &stop, ChangeSets &changes, PassResult &summary, PassLog *pass)
{
    // One number both splits the stream and sizes the comparison's parts, as take uses the part
    // index unchecked.
    const int parts = snapshotReadParts();
    SnapshotComparison comparison(tree, md5Mode, fullScan, parts, stop, pass);
    // Whatever made the stream fail, finish must not succeed on part of the rows: entries whose
    // rows never came would pass as new.
    if (!streamSnapshotRows(connectionName, parts, [&comparison](int part, const SnapshotRowView &row) {
            return comparison.take(part, row);
        }))
        comparison.rowsLost();
    return comparison.finish(changes, summary);
}
