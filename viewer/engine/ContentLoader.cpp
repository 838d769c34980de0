/*
 * Runs the reader's staged Load on a worker thread and hands its progress to other threads.
 * StartWorker ends a previous worker, resets the published progress and starts a new one;
 * RunWorker then repeats Load until it completes, fails or is stopped, waiting whenever more data
 * is needed. The image lock lock_ covers the tile work, while progressLock_ covers running_,
 * exitCode_, refused_ and progress_. Operations that replace or free the image stop the worker
 * first, and that stop does nothing when the worker itself calls them.
 */
#include "engine/ContentLoader.h"

#include "basic/simple/Exception.h"
#include "basic/simple/Thread.h"
#include "engine/LockedMemFile.h"

namespace kuvo::viewer {

class CContentLoader::Worker : public Thread {
public:
    explicit Worker(CContentLoader* loader) : loader_(loader) {}
    ~Worker() override { Stop(); }
    bool Run() override {
        loader_->RunWorker();
        return false;
    }
    using Thread::IsStopRequested;

private:
    CContentLoader* loader_;
};

CContentLoader::CContentLoader(int hasPalette, int usePalette)
    : CDib(usePalette),
      CContentReader(hasPalette, usePalette),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

// Free must run here, while the locks and wake_ still exist, because a running worker uses them;
// the handle is closed only after the worker has gone.
CContentLoader::~CContentLoader() {
    Free();
    if (wake_) CloseHandle(wake_);
}

bool CContentLoader::OnWorkerThread() const {
    return worker_ && worker_->GetThreadId() == GetCurrentThreadId();
}

void CContentLoader::StartWorker(CFile* file, int depth, int progressive) {
    if (!IsEmpty()) {
        Release();
    } else {
        DeleteWorker();
    }
    // These fields are read by the worker without a lock, so they change only once the previous
    // worker has ended.
    file_ = file;
    depth_ = depth;
    progressive_ = progressive;
    stopRequest_ = 0;
    {
        // A new load starts from nothing: what the worker of before published (its image there,
        // its layout refused) says nothing about this one until the new worker publishes.
        CSingleLock lock(&progressLock_, true);
        // Set before Start, so that a worker that ends at once is not marked as running again
        // afterwards.
        running_ = 1;
        exitCode_ = kWorkerRunning;
        refused_ = 0;
        progress_.imagePending = 1;
        progress_.loadState = GetLoadState();
        progress_.waitingForData = 0;
    }
    try {
        // worker_ is assigned before Start because the new thread reads it in RunWorker and
        // OnWorkerThread.
        worker_.reset(new Worker(this));
        worker_->Start();
    } catch (const Exception&) {
        worker_.reset();
    } catch (const std::bad_alloc&) {
        worker_.reset();
    }
    if (!worker_) {
        CSingleLock lock(&progressLock_, true);
        running_ = 0;
        exitCode_ = kWinFail;
    }
}

void CContentLoader::Publish(int waitingForData) {
    const int pending = IsImagePending(), state = GetLoadState();
    CSingleLock lock(&progressLock_, true);
    progress_.imagePending = pending;
    progress_.loadState = state;
    progress_.waitingForData = waitingForData;
}

// Load calls this after a pass that left an image. A reader detects new pixels by comparing
// imageUpdates with the count it saw before.
void CContentLoader::ImageProgress() {
    const int pending = IsImagePending(), state = GetLoadState();
    CSingleLock lock(&progressLock_, true);
    ++progress_.imageUpdates;
    progress_.imagePending = pending;
    progress_.loadState = state;
}

void CContentLoader::RunWorker() {
    kvResult exit;
    if (!file_) {
        exit = kWinNullPointer;
    } else {
        auto* download = dynamic_cast<CLockedMemFile*>(file_);
        for (;;) {
            // Stops are noticed only between Load calls. The exit code kMoreData then marks a load
            // that was cut short.
            if (stopRequest_ || worker_->IsStopRequested()) {
                EndDecode();
                exit = kMoreData;
                break;
            }
            {
                CSingleLock lock(&progressLock_, true);
                ++progress_.loadCalls;
                progress_.waitingForData = 0;
            }
            const kvResult rc = Load(*file_, depth_, progressive_);
            if (rc == kMoreData) {
                Publish(1);
                // Wait for the next block (or a stop) rather than spin; a plain file that ends
                // early is looked at again now and then until the worker is stopped.
                if (download) {
                    // The 50 ms limit bounds the wait, so the stream is tried again even if no
                    // event arrives.
                    HANDLE events[2] = {wake_, download->GetAppendEvent()};
                    WaitForMultipleObjects(2, events, FALSE, 50);
                } else {
                    WaitForSingleObject(wake_, 10);
                }
                continue;
            }
            if (rc >= 0) {
                exit = rc;
                break;
            }
            if (rc == kLayoutRefused) {
                CSingleLock lock(&progressLock_, true);
                refused_ = 1;
            }
            EndDecode();
            // A refused content counts as not loaded.
            if (rc == kLayoutRefused) Free();
            exit = rc;
            break;
        }
    }
    // The final values go out while running_ is still 1; once it is 0, GetProgress reads the image
    // state directly.
    Publish(0);
    CSingleLock lock(&progressLock_, true);
    running_ = 0;
    exitCode_ = exit;
}

kvResult CContentLoader::WorkerExitCode() const {
    if (!worker_) return 0;
    CSingleLock lock(&progressLock_, true);
    return running_ ? kWorkerRunning : exitCode_;
}

void CContentLoader::StopWorker() {
    if (!worker_ || OnWorkerThread()) return;
    // The flag is set before the event, so a worker that wakes finds it. A signal nobody consumed
    // only shortens a later wait.
    stopRequest_ = 1;
    if (wake_) SetEvent(wake_);
    worker_->Stop();
}

void CContentLoader::DeleteWorker() {
    // On the worker thread the reset would destroy the object whose Run is still executing.
    if (!worker_ || OnWorkerThread()) return;
    StopWorker();
    worker_.reset();
}

int CContentLoader::IsRefused() const {
    CSingleLock lock(&progressLock_, true);
    return refused_;
}

LoaderProgress CContentLoader::GetProgress() const {
    CSingleLock lock(&progressLock_, true);
    LoaderProgress p = progress_;
    p.hasWorker = worker_ ? 1 : 0;
    p.exitCode = worker_ ? (running_ ? kWorkerRunning : exitCode_) : 0;
    p.refused = refused_;
    if (!worker_ || !running_) {
        p.imagePending = IsImagePending();
        p.loadState = GetLoadState();
    }
    return p;
}

int CContentLoader::LoadTilesInRects(const RECT& r1, const RECT& r2) {
    CSingleLock lock(&lock_, true);
    return CContentReader::LoadTilesInRects(r1, r2);
}

int CContentLoader::LoadTileNear(const CPointD& point) {
    CSingleLock lock(&lock_, true);
    return CContentReader::LoadTileNear(point);
}

int CContentLoader::LoadAllTiles() {
    CSingleLock lock(&lock_, true);
    return CContentReader::LoadAllTiles();
}

int CContentLoader::IsLoadingTiles() const {
    CSingleLock lock(&lock_, true);
    return CContentReader::IsLoadingTiles();
}

kvResult CContentLoader::ReadTiledImage(CFile& stream, int depth) {
    // The base method enters the same lock again through Guard, which a critical section allows
    // its owning thread.
    CSingleLock lock(&lock_, true);
    return CContentReader::ReadTiledImage(stream, depth);
}

void CContentLoader::EndDecode() {
    StopWorker();
    CContentReader::EndDecode();
}

int CContentLoader::Attach(uint8_t* packedDib) {
    StopWorker();
    DeleteWorker();
    return CContentReader::Attach(packedDib);
}

void CContentLoader::Release() {
    StopWorker();
    DeleteWorker();
    {
        CSingleLock lock(&lock_, true);
        SetTiledReader(nullptr);
    }
    CContentReader::Release();
}

void CContentLoader::Free() {
    StopWorker();
    DeleteWorker();
    CContentReader::Free();
}

}  // namespace kuvo::viewer
