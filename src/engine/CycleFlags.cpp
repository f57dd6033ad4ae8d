/*
 * Holds one shared set of cycle flags. Every setter, claimInsideOpenFile and reset take the
 * recursive thread lock, so a caller that already holds threadLock() can test and change flags
 * without deadlocking.
 */
#include "CycleFlags.h"

#include <mutex>

CycleFlags &CycleFlags::shared()
{
    // A function-local static is created once, on first use, even when several threads call at the
    // same time.
    static CycleFlags flags;
    return flags;
}

// Each generated setter stores its flag under the lock.
#define ARDO_FLAG_SETTER(Name, field)            \
    void CycleFlags::set##Name(bool v)           \
    {                                            \
        std::lock_guard locker(fThreadLock);       \
        field = v;                               \
    }

ARDO_FLAG_SETTER(StartedUploadProcess, fStartedUploadProcess)
ARDO_FLAG_SETTER(WantsToHaltProcess, fWantsToHaltProcess)
ARDO_FLAG_SETTER(DidHaltProcess, fDidHaltProcess)
ARDO_FLAG_SETTER(InsideOpenFile, fInsideOpenFile)
ARDO_FLAG_SETTER(IsScanning, fIsScanning)
ARDO_FLAG_SETTER(IsInsideRetriggerThread, fIsInsideRetriggerThread)
ARDO_FLAG_SETTER(IsInWatchFolderInstaller, fIsInWatchFolderInstaller)

#undef ARDO_FLAG_SETTER

bool CycleFlags::claimInsideOpenFile()
{
    std::lock_guard locker(fThreadLock);
    // exchange returns the old value, so this gives true only to the caller that found the flag
    // clear.
    return !fInsideOpenFile.exchange(true);
}

void CycleFlags::setNeedsToRescan(bool v)
{
    std::lock_guard locker(fThreadLock);
    // Counts rescan requests; false clears them all.
    if (v)
        ++fNeedsToRescan;
    else
        fNeedsToRescan = 0;
}

void CycleFlags::incrementMasterCount()
{
    std::lock_guard locker(fThreadLock);
    ++fMasterCount;
}

void CycleFlags::reset()
{
    std::lock_guard locker(fThreadLock);
    fStartedUploadProcess = fWantsToHaltProcess = fDidHaltProcess = false;
    fInsideOpenFile = fIsScanning = false;
    fNeedsToRescan = 0;
    fMasterCount = 0;
    fIsInsideRetriggerThread = fIsInWatchFolderInstaller = false;
}
