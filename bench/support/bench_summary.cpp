// Prints the rows every benchmark program of one `make bench` run appended to the file it is given,
// as one table.
#include <cstdio>

#include "bench/support/SummaryTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_summary <rows file>\n");
        return 2;
    }
    const auto rows = bench::SummaryTable::read(argv[1]);
    std::printf("\n== summary: each figure beside its peer or limit (pairs interleaved, judged by the median)\n");
    bench::SummaryTable::print(rows);
    return 0;
}
