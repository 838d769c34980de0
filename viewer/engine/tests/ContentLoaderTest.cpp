// The threaded loader: its worker's exit codes, a stop while it waits for data, a stop asked on
// the worker itself, a refused content, and progress read while it works.
#include <gtest/gtest.h>

#include "ContentKit.h"
#include "engine/ContentLoader.h"
#include "engine/LockedMemFile.h"

namespace kuvo::viewer {
namespace {

void WaitForEnd(const CContentLoader& loader) {
    for (int i = 0; i < 10000 && loader.WorkerExitCode() == kWorkerRunning; ++i) Sleep(1);
}

TEST(ContentLoader, NoWorkerNoFileAndAStopWhileWaiting) {
    CContentLoader loader(1, 1);
    EXPECT_EQ(loader.WorkerExitCode(), 0) << "without a worker: read as ended";
    loader.StartWorker(nullptr, 32, 0);
    WaitForEnd(loader);
    EXPECT_EQ(loader.WorkerExitCode(), kWinNullPointer);

    kit::ContentSpec spec;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    CLockedMemFile stream;
    stream.Append(bytes.data(), 2000);  // never completes
    loader.StartWorker(&stream, 32, 0);
    for (int i = 0; i < 5000 && !loader.GetProgress().waitingForData; ++i) Sleep(1);
    const LoaderProgress p = loader.GetProgress();
    EXPECT_EQ(p.waitingForData, 1);
    EXPECT_EQ(p.exitCode, kWorkerRunning);
    EXPECT_EQ(p.imagePending, 1);
    loader.StopWorker();
    EXPECT_EQ(loader.WorkerExitCode(), kMoreData) << "stopped after the Load call under way";
    EXPECT_EQ(loader.IsEmpty(), 1);
    loader.DeleteWorker();
    EXPECT_EQ(loader.WorkerExitCode(), 0);
}

// A loader whose progress hook stops the worker from the worker itself.
class SelfStopping : public CContentLoader {
public:
    SelfStopping() : CContentLoader(1, 1) {}
    int calls = 0;

protected:
    void ImageProgress() override {
        ++calls;
        StopWorker();  // on its own thread: returns at once
        CContentLoader::ImageProgress();
    }
};

TEST(ContentLoader, StopOnTheWorkerItselfReturnsAtOnce) {
    kit::ContentSpec spec;
    spec.coding = 119;
    spec.depths = 16;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    SelfStopping loader;
    CLockedMemFile stream;
    stream.Append(bytes.data(), unsigned(bytes.size()));
    loader.StartWorker(&stream, 32, 0);
    WaitForEnd(loader);
    EXPECT_EQ(loader.WorkerExitCode(), kOk);
    EXPECT_GT(loader.calls, 0);
    EXPECT_GT(loader.GetProgress().imageUpdates, 0u);
}

TEST(ContentLoader, ProgressWhileTheImageArrives) {
    kit::ContentSpec spec;
    spec.coding = 119;
    spec.depths = 16;
    spec.width = 320;
    spec.height = 160;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    CContentLoader loader(1, 1);
    const kit::Download d = kit::FeedLoader(loader, bytes, 32, 1, 5, 100, false, true);
    ASSERT_EQ(d.exitCode, kOk);
    EXPECT_GT(d.firstImageAt, 0u);
    EXPECT_LT(d.firstImageAt, bytes.size()) << "a progressive image shows before it is all there";
    const LoaderProgress p = loader.GetProgress();
    EXPECT_EQ(p.imagePending, 0);
    EXPECT_GT(p.imageUpdates, 1u) << "one update per pass";
    EXPECT_GT(p.loadCalls, 10u);
    // Rendering reads the image under the loader's lock.
    CDib::Guard guard(&loader);
    EXPECT_NE(loader.GetPixelAddress(0, 0), nullptr);
}

TEST(LockedMemFile, AppendsWithoutMovingTheReaderAndGrowsGeometrically) {
    CLockedMemFile f;
    std::vector<uint8_t> block(4096, 7);
    uint64_t capacity = 0;
    int growths = 0;
    for (int i = 0; i < 1280; ++i) {  // 5 MB in 4 KB blocks, total unknown
        f.Append(block.data(), unsigned(block.size()));
        if (f.GetReserved() != capacity) {
            capacity = f.GetReserved();
            ++growths;
        }
    }
    EXPECT_LE(growths, 16) << "not one reallocation per block";
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.GetLength(), 1280u * 4096);
    EXPECT_THROW(f.Seek(int64_t(f.GetLength()) + 1, CFile::begin), CFileException);
    EXPECT_EQ(f.GetPosition(), f.GetLength()) << "a seek past the bytes held ends at them";

    CLockedMemFile g;
    g.SetLength(uint64_t(1) << 40);  // a header promising a terabyte reserves only the cap
    EXPECT_EQ(g.IsTotalKnown(), 1);
    EXPECT_LE(g.GetReserved(), kMaxStreamReservation);
    EXPECT_EQ(g.GetLength(), 0u);
}

}  // namespace
}  // namespace kuvo::viewer
