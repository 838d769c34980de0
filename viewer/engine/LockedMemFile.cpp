/*
 * Wraps each CMemFile operation in one lock, so that one thread can append while another reads.
 * Inside the lock the calls name CMemFile explicitly to reach the base versions instead of the
 * overrides. Append writes at the end and then signals an event, which WaitForData consumes.
 */
#include "engine/LockedMemFile.h"

#include <algorithm>
#include <cstring>

namespace kuvo::viewer {

CLockedMemFile::CLockedMemFile() : CMemFile(1024), appended_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CLockedMemFile::~CLockedMemFile() {
    if (appended_) CloseHandle(appended_);
}

uint64_t CLockedMemFile::GetPosition() const {
    CSingleLock lock(&lock_, true);
    return CMemFile::GetPosition();
}

uint64_t CLockedMemFile::GetLength() const {
    CSingleLock lock(&lock_, true);
    return CMemFile::GetLength();
}

unsigned CLockedMemFile::CopyFront(void* destination, unsigned count) const {
    CSingleLock lock(&lock_, true);
    const uint64_t held = CMemFile::GetLength();
    const unsigned n = held < count ? static_cast<unsigned>(held) : count;
    if (n) std::memcpy(destination, Data(), n);
    return n;
}

unsigned CLockedMemFile::Read(void* buffer, unsigned count) {
    CSingleLock lock(&lock_, true);
    return CMemFile::Read(buffer, count);
}

uint64_t CLockedMemFile::Seek(int64_t offset, unsigned origin) {
    CSingleLock lock(&lock_, true);
    const uint64_t held = CMemFile::GetLength();
    const int64_t base = origin == begin ? 0
                         : origin == end ? int64_t(held)
                                         : int64_t(CMemFile::GetPosition());
    // With 100 bytes held and the position at 40, an offset of 70 from the current position gives
    // 110: the position goes to 100 and the exception follows.
    const int64_t target = base + offset;
    if (target > int64_t(held)) {
        CMemFile::Seek(int64_t(held), begin);
        throw CFileException(CFileException::endOfFile, ERROR_HANDLE_EOF);
    }
    return CMemFile::Seek(offset, origin);
}

void CLockedMemFile::SetLength(uint64_t length) {
    CSingleLock lock(&lock_, true);
    try {
        // A total of 1 GiB reserves only 256 MiB; GetLength does not change.
        Reserve(std::min(length, kMaxStreamReservation));
    } catch (const CMemoryException&) {
        // Without the reservation the buffer still grows as the data arrive.
    }
    // Set even when the reservation failed, because the total is known regardless.
    totalKnown_ = 1;
}

void CLockedMemFile::Append(const void* data, unsigned count) {
    if (count == 0) return;
    {
        CSingleLock lock(&lock_, true);
        const uint64_t held = CMemFile::GetLength();
        const uint64_t position = CMemFile::GetPosition();
        const uint64_t needed = held + count;
        // At least doubles: 1000 bytes held, 100 more and a capacity of 1024 reserve 2048. It runs
        // before the position moves, so a failure here leaves the position alone.
        if (needed > GetCapacity()) Reserve(std::max(needed, GetCapacity() * 2));
        CMemFile::Seek(int64_t(held), begin);
        CMemFile::Write(data, count);
        CMemFile::Seek(int64_t(position), begin);
    }
    // Signalled after the lock is released, so the woken reader does not run straight into it.
    if (appended_) SetEvent(appended_);
}

int CLockedMemFile::IsTotalKnown() const {
    CSingleLock lock(&lock_, true);
    return totalKnown_;
}

// Takes no lock, which would keep Append out during the wait. Several appends before a wait leave
// a single signal, so the reader must check the length and not count wakes.
bool CLockedMemFile::WaitForData(DWORD milliseconds) const {
    return appended_ && WaitForSingleObject(appended_, milliseconds) == WAIT_OBJECT_0;
}

uint64_t CLockedMemFile::GetReserved() const {
    CSingleLock lock(&lock_, true);
    return GetCapacity();
}

}  // namespace kuvo::viewer
