// A short fuzz run of mutated content through the reader, the threaded loader and the tile
// operations: result codes only, no crash, no hang, no large allocation (kvo_content_fuzz makes
// the long runs).
#include <gtest/gtest.h>

#include "ContentKit.h"
#include "TestSupport.h"

namespace kuvo::viewer {
namespace {

TEST(Fuzz, MutatedContentGivesResultCodes) {
    testing::ScratchDir dir("fuzz");
    const kit::FuzzReport report = kit::Fuzz(kit::FuzzSeeds(), 20250317, 400, dir.Path());
    EXPECT_EQ(report.runs, 400);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    EXPECT_GT(report.results.size(), 4u) << "the mutations reach several refusals";
    EXPECT_GT(report.results.count(kOk), 0u);
    EXPECT_LT(report.slowestRun, 5.0);
    EXPECT_LT(report.peakCommit, 512ull * 1024 * 1024) << "no allocation from a damaged size";
}

}  // namespace
}  // namespace kuvo::viewer
