#pragma once
// Synchronisation objects of the class library: a critical section (recursive for its owner) and
// the scoped lock that holds it.
#include <windows.h>

namespace kuvo {

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() { InitializeCriticalSection(&section_); }
    ~CCriticalSection() override { DeleteCriticalSection(&section_); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() override { EnterCriticalSection(&section_); }
    void Unlock() override { LeaveCriticalSection(&section_); }
    // True when the caller now holds the section (it never waits).
    bool TryLock() { return TryEnterCriticalSection(&section_) != FALSE; }

private:
    CRITICAL_SECTION section_;
};

// Holds the object from construction (or from Lock) until Unlock or its own end.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, bool initialLock = false) : object_(object) {
        if (initialLock) Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    void Lock() {
        if (object_ && !locked_) {
            object_->Lock();
            locked_ = true;
        }
    }
    void Unlock() {
        if (object_ && locked_) {
            locked_ = false;
            object_->Unlock();
        }
    }
    bool IsLocked() const { return locked_; }

private:
    CSyncObject* object_;
    bool locked_ = false;
};

}  // namespace kuvo
