#pragma once

#include <QString>

// Limits of the running process that the uploader adjusts at start.
class ProcessLimits
{
public:
    // Raises the soft limit of open files to the hard limit: a walk of a
    // wide source folder, the worker threads and the network all hold
    // descriptors, and running out of them makes every file look unreadable.
    // Answers a line for the log: what the limit was and is now.
    static QString raiseOpenFileLimit();
};
