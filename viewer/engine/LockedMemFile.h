#pragma once
// The buffer of a download: a memory file that the host thread appends to while a loader thread
// seeks in it, reads from it and asks for its length. Every operation holds the buffer's critical
// section for its whole run, so a read never sees a half-appended block; appending never moves the
// read position. The buffer grows geometrically, and is reserved at once when the content's total
// size is known (SetLength, capped), so a long download is not copied over and over.
#include <windows.h>

#include <cstdint>

#include "mfc/File.h"
#include "mfc/Sync.h"

namespace kuvo::viewer {

// The largest reservation a total size from a header may make at once (a larger content still
// loads: the buffer then grows as the data arrive).
constexpr uint64_t kMaxStreamReservation = 256ull * 1024 * 1024;

class CLockedMemFile : public CMemFile {
public:
    CLockedMemFile();
    ~CLockedMemFile() override;

    uint64_t GetPosition() const override;
    // The bytes held (never the reserved size).
    uint64_t GetLength() const override;
    unsigned Read(void* buffer, unsigned count) override;
    // A position beyond the bytes held puts the position at their end and throws CFileException
    // (endOfFile).
    uint64_t Seek(int64_t offset, unsigned origin) override;
    // Reserves room for length bytes (capped) and marks the total as known; the bytes held and the
    // position stay.
    void SetLength(uint64_t length) override;

    // Appends count bytes behind the bytes held; wakes a thread waiting in WaitForData.
    void Append(const void* data, unsigned count);
    int IsTotalKnown() const;
    // Copies the first bytes held (at most count) without moving the position; the count copied.
    unsigned CopyFront(void* destination, unsigned count) const;
    // Waits up to milliseconds for the next Append; true when one came.
    bool WaitForData(DWORD milliseconds) const;
    // The auto-reset event Append sets (for a waiter that also waits for something else).
    HANDLE GetAppendEvent() const { return appended_; }
    uint64_t GetReserved() const;

private:
    mutable CCriticalSection lock_;
    int totalKnown_ = 0;
    HANDLE appended_;
};

}  // namespace kuvo::viewer
