// Long fuzz runs of the content pipeline: kvo_content_fuzz [iterations] [seed]. Prints the result
// codes met and every problem; exits 1 when there was one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ContentKit.h"

// A replay returns 0 whatever its loads gave and 2 when a file does not open; its findings are in
// the printed lines.
int main(int argc, char** argv) {
    if (argc > 4 && std::string(argv[1]) == "replay") {
        // replay (<file> <depth> <progressive>)...: loads, one after the other through one reader,
        // of files that a traced run left behind.
        kuvo::viewer::CContentReader reader(1, 1);
        // Arguments go in threes; an incomplete group at the end is ignored.
        for (int a = 2; a + 2 < argc; a += 3) {
            std::FILE* f = std::fopen(argv[a], "rb");
            if (!f) return 2;
            std::vector<uint8_t> bytes;
            for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
            std::fclose(f);
            reader.Free();
            std::printf("freed\n");
            // Flushed after each step, so that the last line printed tells where a crash happened.
            std::fflush(stdout);
            const kvResult r =
                kuvo::viewer::kit::LoadWhole(reader, bytes, std::atoi(argv[a + 1]), std::atoi(argv[a + 2]));
            std::printf("0x%08X\n", unsigned(r));
            std::fflush(stdout);
            // Loads once more into the full reader without Free, the same second load that Fuzz
            // makes in its whole runs.
            if (r == 0) {
                const kvResult again = kuvo::viewer::kit::LoadWhole(reader, bytes, std::atoi(argv[a + 1]),
                                                                    std::atoi(argv[a + 2]));
                std::printf("again 0x%08X\n", unsigned(again));
            }
        }
        HANDLE heaps[64];
        const DWORD n = GetProcessHeaps(64, heaps);
        // GetProcessHeaps returns the number of heaps even when it exceeds the array, hence the
        // second bound.
        for (DWORD k = 0; k < n && k < 64; ++k)
            std::printf("heap %lu %s\n", k, HeapValidate(heaps[k], 0, nullptr) ? "ok" : "DAMAGED");
        return 0;
    }
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 20000;
    // Base 0 takes decimal and 0x numbers. The seed is printed below, so that a run seeded from
    // the clock can be repeated.
    const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 0)) : GetTickCount();
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string scratch(folder);
    // Fuzz puts its own backslash before the file names.
    if (!scratch.empty() && scratch.back() == '\\') scratch.pop_back();
    std::printf("fuzzing %d runs, seed %u\n", iterations, seed);
    const bool trace = argc > 3 && std::string(argv[3]) == "trace";
    const auto report =
        kuvo::viewer::kit::Fuzz(kuvo::viewer::kit::FuzzSeeds(), seed, iterations, scratch, trace);
    for (const auto& r : report.results) std::printf("  0x%08X  %d\n", unsigned(r.first), r.second);
    for (const auto& p : report.problems) std::printf("PROBLEM %s\n", p.c_str());
    std::printf("%d runs in %.1f s, slowest %.3f s, peak commit %.1f MB\n", report.runs, report.seconds,
                report.slowestRun, report.peakCommit / 1048576.0);
    return report.problems.empty() ? 0 : 1;
}
