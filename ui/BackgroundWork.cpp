/*
 * Each started piece sits in the list with its own thread and two flags, and an ended one stays
 * there until the next start() or the final wait joins it.
 */
#include "ui/BackgroundWork.h"

BackgroundWork::~BackgroundWork()
{
    stopAndWait();
}

void BackgroundWork::start(Work work)
{
    reap();
    auto piece = std::make_unique<Piece>();
    // The thread keeps this bare pointer; the piece outlives it because it is erased only after a
    // join.
    Piece *p = piece.get();
    pieces.push_back(std::move(piece));
    p->thread = std::thread([p, work = std::move(work)]() {
        work(p->stop);
        p->done = true;
    });
}

void BackgroundWork::stopAll()
{
    for (const auto &p : pieces)
        p->stop = true;
}

void BackgroundWork::stopAndWait()
{
    stopAll();
    for (const auto &p : pieces)
        p->thread.join();
    pieces.clear();
}

bool BackgroundWork::busy() const
{
    for (const auto &p : pieces) {
        if (!p->done)
            return true;
    }
    return false;
}

void BackgroundWork::reap()
{
    for (auto it = pieces.begin(); it != pieces.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = pieces.erase(it);
        } else {
            ++it;
        }
    }
}
