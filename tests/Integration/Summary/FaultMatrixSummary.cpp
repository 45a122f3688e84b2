// Counts the fault matrix's rows after a run: each row left one file in the folder given as the
// argument, holding "held" or, when it failed or died on the way, something else. Prints
// "fault matrix: N rows run, M held" and fails unless every row that ran held.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <results folder>\n", argv[0]);
        return 2;
    }
    int run = 0, held = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        std::string word;
        std::getline(in, word);
        ++run;
        if (word == "held") {
            ++held;
        } else {
            std::printf("not held: %s\n", entry.path().filename().c_str());
        }
    }
    std::printf("fault matrix: %d rows run, %d held\n", run, held);
    return run > 0 && run == held ? 0 : 1;
}
