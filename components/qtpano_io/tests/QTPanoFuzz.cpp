// The long fuzz run: qtpano_fuzz [iterations [seed]] mutates a good panorama movie again and
// again and reads each one through the importer; it stops with exit code 1 on an answer that is
// not a result code (a crash ends it anyway). Mutated movies are written to the working folder.
#include <cstdio>
#include <cstdlib>

#include "MovieMutator.h"

int main(int argc, char** argv) {
    using namespace kuvo;
    using namespace kuvo::qtpanotest;
    long iterations = argc > 1 ? std::atol(argv[1]) : 10000;
    uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
    qt::Session session;
    if (session.Acquire() != qt::kNoErr) return 2;
    std::string good = "qtpano_fuzz_good.mov", path = "qtpano_fuzz_case.mov";
    {
        Faces faces(24);
        if (!WriteCubicPanoramaMovie(good, faces.image, CubicMovieParams())) return 2;
    }
    MovieMutator mutator(ReadAll(good), seed);
    FuzzTally tally;
    for (long i = 0; i < iterations; ++i) {
        WriteAll(path, mutator.Next());
        int before = tally.unexpected;
        ImportOnce(path, tally);
        if (tally.unexpected != before) {
            std::printf("case %ld (seed %u): an answer that is no result code; kept in %s\n", i, seed,
                        path.c_str());
            return 1;
        }
        if ((i + 1) % 1000 == 0)
            std::printf("%ld movies, %d parsed, %d previews\n", i + 1, tally.parsed, tally.previews);
    }
    std::printf("%d movies, %d parsed, %d previews, no faults\n", tally.runs, tally.parsed, tally.previews);
    return 0;
}
