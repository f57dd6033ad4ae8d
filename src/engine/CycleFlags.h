#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

// The process-wide flags of the upload cycle. They are read without a lock
// (atomics) and written only through the setters, which take the
// controller's recursive thread lock, so that a test and a change made under
// threadLock() form one critical section.
class CycleFlags
{
public:
    static CycleFlags &shared();

    std::recursive_mutex &threadLock() { return fThreadLock; }

    bool startedUploadProcess() const { return fStartedUploadProcess; }
    bool wantsToHaltProcess() const { return fWantsToHaltProcess; }
    bool didHaltProcess() const { return fDidHaltProcess; }
    bool insideOpenFile() const { return fInsideOpenFile; }
    bool isScanning() const { return fIsScanning; }
    int needsToRescan() const { return fNeedsToRescan; }
    quint16 masterCount() const { return fMasterCount; }
    bool isInsideRetriggerThread() const { return fIsInsideRetriggerThread; }
    bool isInWatchFolderInstaller() const { return fIsInWatchFolderInstaller; }

    void setStartedUploadProcess(bool v);
    void setWantsToHaltProcess(bool v);
    void setDidHaltProcess(bool v);
    void setInsideOpenFile(bool v);
    // Sets the open-file flag when it is clear, in one step: true when this
    // caller set it, false when another caller holds it.
    bool claimInsideOpenFile();
    void setIsScanning(bool v);
    // true adds one to the rescan counter, false resets it to 0.
    void setNeedsToRescan(bool v);
    void incrementMasterCount();
    void setIsInsideRetriggerThread(bool v);
    void setIsInWatchFolderInstaller(bool v);

    // Back to the launch state (tests run several cycles in one process).
    void reset();

private:
    std::recursive_mutex fThreadLock;
    std::atomic<bool> fStartedUploadProcess{false};
    std::atomic<bool> fWantsToHaltProcess{false};
    std::atomic<bool> fDidHaltProcess{false};
    std::atomic<bool> fInsideOpenFile{false};
    std::atomic<bool> fIsScanning{false};
    std::atomic<int> fNeedsToRescan{0};
    std::atomic<quint16> fMasterCount{0};
    std::atomic<bool> fIsInsideRetriggerThread{false};
    std::atomic<bool> fIsInWatchFolderInstaller{false};
};
