#pragma once
// The content of the top document: a content reader whose staged Load can run on a worker thread
// of its own while the host thread appends a download to the stream, so the panorama appears and
// refines as it arrives. The loader's critical section is the image's lock (CDib::Guard): the
// worker publishes every change of the image block, palette and records inside it, and the tile
// operations and the tiled image stage run inside it too, as the window thread renders and asks
// for tiles while the worker decodes. The worker's progress (running or ended, its exit code, a
// refused layout, whether the image is there) is published under a lock of its own and read with
// GetProgress: the window thread never suspends the worker, which could be holding the image lock
// or be inside an allocation. Every operation that frees or replaces the image memory first stops
// the worker; none of them may be called while the calling thread holds the image's lock.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/ContentReader.h"
#include "mfc/Sync.h"

namespace kuvo::viewer {

// The exit code of a worker that still runs (the system's still-active value).
constexpr kvResult kWorkerRunning = 259;

struct LoaderProgress {
    int hasWorker = 0;      // a worker was started and not deleted
    kvResult exitCode = 0;  // WorkerExitCode
    int refused = 0;        // the layout was refused (kLayoutRefused)
    int imagePending = 1;   // IsImagePending as the worker last left it
    int loadState = 0;
    int waitingForData = 0;     // the last Load asked for more data, and the worker waits for it
    uint32_t imageUpdates = 0;  // counts the passes that put new pixels into the image
    uint32_t loadCalls = 0;     // counts the worker's Load calls (each clears waitingForData)
};

class CContentLoader : public CContentReader {
public:
    CContentLoader(int hasPalette, int usePalette);
    ~CContentLoader() override;

    // Starts loading file (not owned) on a new worker; a worker of before is stopped and the
    // image released first.
    void StartWorker(CFile* file, int depth, int progressive);
    // 0 without a worker; 259 while it runs; else its exit code: 0 or more complete, kMoreData
    // stopped, another negative code failed.
    kvResult WorkerExitCode() const;
    // Makes a running worker end after the Load call under way; returns once it has ended. Does
    // nothing on the worker itself.
    void StopWorker();
    // Stops and deletes the worker object (not from the worker itself).
    void DeleteWorker();
    int IsRefused() const;
    LoaderProgress GetProgress() const;
    CCriticalSection& GetLock() const { return lock_; }

    // --- reader operations taken under the lock
    int LoadTilesInRects(const RECT& r1, const RECT& r2) override;
    int LoadTileNear(const CPointD& point) override;
    int LoadAllTiles() override;
    int IsLoadingTiles() const override;
    kvResult ReadTiledImage(CFile& stream, int depth) override;

    // --- image operations that stop the worker first
    void EndDecode() override;
    int Attach(uint8_t* packedDib) override;
    void Release() override;
    void Free() override;

protected:
    void LockImage() const override { lock_.Lock(); }
    void UnlockImage() const override { lock_.Unlock(); }
    void ImageProgress() override;

private:
    class Worker;
    void RunWorker();
    bool OnWorkerThread() const;
    void Publish(int waitingForData);

    CFile* file_ = nullptr;
    int depth_ = 0;
    int progressive_ = 0;
    std::atomic<int> stopRequest_{0};
    std::unique_ptr<Worker> worker_;
    mutable CCriticalSection lock_;
    HANDLE wake_;
    // Published under their own small lock, so that reading the progress never waits behind the
    // image lock (which the worker holds while it decodes the tiles of a download).
    mutable CCriticalSection progressLock_;
    int refused_ = 0;
    int running_ = 0;
    kvResult exitCode_ = 0;
    LoaderProgress progress_;
};

}  // namespace kuvo::viewer
