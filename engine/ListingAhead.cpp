/*
 * Walks the source tree on a second thread while the caller does other work. covers() compares the
 * walk's settings with those now wanted, and take() waits for the thread and moves its result out.
 */
#include "engine/ListingAhead.h"

// walker is the last member declared, so what the thread uses is built before it starts. stop is
// captured by reference and must outlive the walk.
ListingAhead::ListingAhead(const QString &root, const ScanFilter &filter, const FencedFolders &fenced, bool digests,
                           const std::atomic<bool> &stop)
    : root(root), filter(filter), fenced(fenced), digests(digests),
      walker([this, &stop]() { listing = walkTree(this->root, this->filter, &stop, this->fenced, this->digests); })
{
}

ListingAhead::~ListingAhead()
{
    if (walker.joinable())
        walker.join();
}

bool ListingAhead::covers(const QString &otherRoot, const ScanFilter &other, bool otherDigests) const
{
    return root == otherRoot && digests == otherDigests && filter.active == other.active && filter.admitExts == other.admitExts
        && filter.excludeExts == other.excludeExts && filter.excludeHidden == other.excludeHidden
        && filter.excludeShortcuts == other.excludeShortcuts
        && filter.excludeSub == other.excludeSub && filter.excludedDirs == other.excludedDirs
        && filter.excludedFiles == other.excludedFiles;
}

SourceTree ListingAhead::take()
{
    if (walker.joinable())
        walker.join();
    return std::move(listing);
}
