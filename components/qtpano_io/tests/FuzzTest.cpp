// A short fuzz run inside the tests: a few hundred mutations of a good movie, each read by the
// importer, which must answer with result codes and never fall over. qtpano_fuzz runs the same
// mutations for as long as one likes.
#include <gtest/gtest.h>

#include "MovieMutator.h"
#include "TestSupport.h"

namespace kuvo {
namespace {

using namespace qtpanotest;

TEST(QTPanoFuzz, MutatedMoviesGiveResultCodes) {
    testing::ScratchDir dir("fuzz");
    qt::Session session;
    ASSERT_EQ(session.Acquire(), qt::kNoErr);
    Faces faces(16);
    std::string good = dir.File("good.mov");
    ASSERT_TRUE(WriteCubicPanoramaMovie(good, faces.image, CubicMovieParams()));
    MovieMutator mutator(ReadAll(good), 20261217);
    FuzzTally tally;
    std::string path = dir.File("mutated.mov");
    for (int i = 0; i < 400; ++i) {
        WriteAll(path, mutator.Next());
        ImportOnce(path, tally);
    }
    EXPECT_EQ(tally.unexpected, 0);
    // Some mutations land where they do no harm; most must be refused.
    EXPECT_GT(tally.parsed, 0);
    EXPECT_LT(tally.parsed, tally.runs);
    std::printf("fuzz: %d movies, %d parsed, %d previews\n", tally.runs, tally.parsed, tally.previews);
}

}  // namespace
}  // namespace kuvo
