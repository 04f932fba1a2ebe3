#include "remote/SftpListing.h"

#include "remote/SftpWire.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace remote {

namespace {

// One listing in flight. Only the lane's thread touches it until finished is set; the caller reads
// it after.
struct Exchange {
    explicit Exchange(SftpChannel &lane) : lane(lane) {}
    SftpChannel &lane;
    QByteArray handleBody; // the handle as a request's body
    int readsOut = 0;
    bool ended = false;
    FolderAnswers answers;
    std::mutex mutex;
    std::condition_variable settled;
    bool finished = false;
};

// READDIRs sent two at a time: a folder of up to one batch (OpenSSH's server sends 100 entries) is
// read in one round trip after its OPENDIR.
constexpr int kReadsInFlight = 2;

void finish(const std::shared_ptr<Exchange> &ex)
{
    // The close changes nothing of what was read, and the lane's later requests come after it.
    if (ex->answers.opened)
        ex->lane.postFollowing(wire::Close, ex->handleBody, 0, [](const Answer &) {});
    std::lock_guard<std::mutex> lock(ex->mutex);
    ex->finished = true;
    ex->settled.notify_one();
}

void readNext(const std::shared_ptr<Exchange> &ex);

void onRead(const std::shared_ptr<Exchange> &ex, const Answer &a)
{
    --ex->readsOut;
    if (!ex->ended) {
        if (a.type == wire::Name) {
            ex->answers.batches.push_back(a.body);
            // The next two once both came: a folder of one batch costs two reads, not three.
            if (ex->readsOut == 0)
                for (int i = 0; i < kReadsInFlight; ++i)
                    readNext(ex);
        } else {
            // The server answers a read past the end with the end again: the answers still out
            // after it carry nothing.
            ex->ended = true;
            ex->answers.last = a;
        }
    }
    if (ex->ended && ex->readsOut == 0)
        finish(ex);
}

void readNext(const std::shared_ptr<Exchange> &ex)
{
    if (ex->lane.postFollowing(wire::Readdir, ex->handleBody, 0, [ex](const Answer &a) { onRead(ex, a); })) {
        ++ex->readsOut;
    } else if (!ex->ended) {
        ex->ended = true; // cut: answers.last stays of type 0
    }
}

} // namespace

bool listOnLane(SftpChannel &lane, const QByteArray &path, FolderAnswers &out)
{
    auto ex = std::make_shared<Exchange>(lane);
    const bool posted = lane.post(wire::Opendir, wire::Writer().string(path).bytes(), 0, [ex](const Answer &a) {
        if (a.type != wire::Handle) {
            ex->ended = true;
            ex->answers.last = a;
            finish(ex);
            return;
        }
        ex->answers.opened = true;
        ex->handleBody = wire::Writer().string(wire::Reader(a.body).string()).bytes();
        for (int i = 0; i < kReadsInFlight; ++i)
            readNext(ex);
        if (ex->readsOut == 0)
            finish(ex);
    });
    if (!posted) {
        out = FolderAnswers();
        return false;
    }
    std::unique_lock<std::mutex> lock(ex->mutex);
    // The lane answers or cuts within its bound of silence; this bound only guards against a thread
    // that stopped serving.
    if (!ex->settled.wait_for(lock, std::chrono::milliseconds(3 * SftpChannel::kAnswerTimeoutMs),
                              [&] { return ex->finished; })) {
        out = FolderAnswers();
        return false;
    }
    out = std::move(ex->answers);
    return out.last.type != 0;
}

} // namespace remote
