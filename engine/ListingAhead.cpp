#include "engine/ListingAhead.h"

ListingAhead::ListingAhead(const QString &root, const ScanFilter &filter, const FencedFolders &fenced,
                           const std::atomic<bool> &stop)
    : root(root), filter(filter), fenced(fenced),
      walker([this, &stop]() { listing = walkTree(this->root, this->filter, &stop, this->fenced); })
{
}

ListingAhead::~ListingAhead()
{
    if (walker.joinable())
        walker.join();
}

bool ListingAhead::covers(const QString &otherRoot, const ScanFilter &other) const
{
    return root == otherRoot && filter.active == other.active && filter.admitExts == other.admitExts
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
