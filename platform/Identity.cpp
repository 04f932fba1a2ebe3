/*
 * Chosen at compile time; elsewhere -2 wraps to 4294967294 as unsigned.
 */
#include "platform/Identity.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

unsigned currentUserId()
{
#ifdef Q_OS_UNIX
    return unsigned(::geteuid());
#else
    return unsigned(-2);
#endif
}
