#pragma once
#include "engine/Listing.h"

#include <thread>

// A walk of the source on a thread of its own, started at once, so that the database work of a
// pass (opening the encrypted file, reading the snapshot) goes on meanwhile.
class ListingAhead
{
public:
    // A raised stop flag ends the walk early; with digests it reads the files' digests as it goes.
    ListingAhead(const QString &root, const ScanFilter &filter, const FencedFolders &fenced, bool digests,
                 const std::atomic<bool> &stop);
    // Waits for the walk when it was never taken.
    ~ListingAhead();
    ListingAhead(const ListingAhead &) = delete;
    ListingAhead &operator=(const ListingAhead &) = delete;

    // Whether this walk is of root through filter, with digests or without.
    bool covers(const QString &root, const ScanFilter &filter, bool digests) const;
    // The walk's result, once it has ended; only once.
    SourceTree take();

private:
    QString root;
    ScanFilter filter;
    FencedFolders fenced;
    bool digests;
    SourceTree listing;
    std::thread walker;
};
