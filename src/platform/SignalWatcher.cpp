/*
 * Connects a socket pair to SIGINT and SIGTERM. The handler writes the signal number as one byte
 * to one end, and a QSocketNotifier on the other end reads it on the event loop and emits
 * quitRequested.
 */
#include "SignalWatcher.h"

#include "Log.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalFds[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    // write() is async-signal-safe; a full pipe only loses a repeat.
    [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &byte, 1);
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) {
        Log::line(QStringLiteral("SignalWatcher => socketpair failed; SIGINT and SIGTERM end the process at once"));
        return;
    }
    fNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &SignalWatcher::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The default actions come back before the descriptors close, so a late signal ends the process
// instead of writing to a closed descriptor.
SignalWatcher::~SignalWatcher()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (gSignalFds[0] >= 0) {
        ::close(gSignalFds[0]);
        ::close(gSignalFds[1]);
        gSignalFds[0] = gSignalFds[1] = -1;
    }
}

void SignalWatcher::readSignal()
{
    char byte = 0;
    if (::read(gSignalFds[1], &byte, 1) == 1)
        emit quitRequested(int(byte));
}
