/*
 * Takes the sleep lock in the constructor and gives it back in the destructor, with the outcome
 * kept in Hold, whose content differs by platform. A failure throws nothing: Hold keeps its
 * initial value, which held() reports and which tells the destructor there is nothing to release.
 * On Windows the state belongs to the calling thread, so an inhibitor must be destroyed on the
 * thread that made it.
 */
#include "platform/SleepInhibitor.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace {

void sayOnceMaySleep(const char *why)
{
    static std::atomic<bool> said{false};
    // exchange() returns the old value, so when several threads fail together just one prints.
    if (!said.exchange(true))
        std::fprintf(stderr, "青岚鸽备份: %s; the computer may sleep during a backup (备份期间计算机可能进入睡眠)\n", why);
}

} // namespace

#ifdef Q_OS_WIN
#include <windows.h>

struct SleepInhibitor::Hold {
    bool taken = false;
};

SleepInhibitor::SleepInhibitor() : hold(std::make_unique<Hold>())
{
    // ES_CONTINUOUS makes the request last until the next such call; without it only the idle
    // timer would be reset once. Zero means failure.
    hold->taken = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (!hold->taken)
        sayOnceMaySleep("SetThreadExecutionState failed");
}

SleepInhibitor::~SleepInhibitor()
{
    if (hold->taken)
        SetThreadExecutionState(ES_CONTINUOUS);
}

#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A logind that does not answer at once must not hold up the pass.
constexpr int kCallMSecs = 3000;

} // namespace

struct SleepInhibitor::Hold {
    // -1 means no lock, since 0 is a valid descriptor.
    int fd = -1;
};

SleepInhibitor::SleepInhibitor() : hold(std::make_unique<Hold>())
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        sayOnceMaySleep("no system bus");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("青岚鸽备份") << QStringLiteral("正在备份")
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallMSecs);
    // A timeout or a refusal arrives as an error message, so both end here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        sayOnceMaySleep("no logind");
        return;
    }
    // This wrapper closes its descriptor when the constructor ends, which is why a duplicate is
    // kept. The duplicate is close-on-exec, so a program started meanwhile cannot prolong the
    // lock.
    const QDBusUnixFileDescriptor fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // Our own copy of the descriptor: the lock lasts until it is closed.
    if (fd.isValid())
        hold->fd = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (hold->fd < 0)
        sayOnceMaySleep("logind gave no lock");
}

SleepInhibitor::~SleepInhibitor()
{
    if (hold->fd >= 0)
        ::close(hold->fd);
}

#endif

bool SleepInhibitor::held() const
{
#ifdef Q_OS_WIN
    return hold->taken;
#else
    return hold->fd >= 0;
#endif
}
