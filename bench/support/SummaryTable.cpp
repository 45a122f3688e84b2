/*
 * Prints benchmark rows as an aligned text table and carries them between programs through a
 * tab-separated file. finish prints its rows, then appends them to the file; read turns such a
 * file back into rows that print can lay out. Writer and reader must agree on the order of the six
 * fields and on the word met.
 */
#include "bench/support/SummaryTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

std::string verdict(const std::optional<bool>& met) { return !met ? "" : *met ? "met" : "NOT met"; }

// One row a line, fields separated by tabs (no field holds a tab or a newline).
std::string clean(std::string s) {
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

}  // namespace

void SummaryTable::finish() const {
    print(rows_);
    const char* path = std::getenv("MV_BENCH_ROWS");
    if (!path || !*path) return;
    std::ofstream out(path, std::ios::app);
    for (const Row& r : rows_) {
        out << clean(r.figure) << '\t' << clean(r.value) << '\t' << clean(r.peer) << '\t' << clean(r.ratio) << '\t'
            << clean(r.target) << '\t' << verdict(r.met) << '\n';
    }
}

std::vector<Row> SummaryTable::read(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // A row without a verdict ends in a tab, after which getline yields no field, so only five
        // arrive. Padding to six makes every index below valid, for short or blank lines too.
        f.resize(6);
        Row r{f[0], f[1], f[2], f[3], f[4], std::nullopt};
        // An empty verdict leaves met unset, as for a figure without a target; text other than met
        // reads as false.
        if (!f[5].empty()) r.met = f[5] == "met";
        rows.push_back(std::move(r));
    }
    return rows;
}

void SummaryTable::print(const std::vector<Row>& rows) {
    const std::vector<std::string> head{"figure", "value",  "peer or limit", "ratio: median (min-max)",
                                        "target", "verdict"};
    std::vector<std::size_t> width(head.size());
    auto cells = [](const Row& r) {
        return std::vector<std::string>{r.figure, r.value, r.peer, r.ratio, r.target, verdict(r.met)};
    };
    for (std::size_t i = 0; i < head.size(); ++i) width[i] = head[i].size();
    for (const Row& r : rows) {
        const auto c = cells(r);
        for (std::size_t i = 0; i < c.size(); ++i) width[i] = std::max(width[i], c[i].size());
    }
    auto line = [&](const std::vector<std::string>& c) {
        std::string text;
        for (std::size_t i = 0; i < c.size(); ++i) {
            // The widths already cover the head and every row, so this subtraction cannot wrap
            // below zero.
            text += c[i] + std::string(width[i] - c[i].size(), ' ');
            if (i + 1 < c.size()) text += " | ";
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::printf("%s\n", text.c_str());
    };
    line(head);
    std::size_t total = 0;
    // Each column adds 3 for its separator, and the last has none: widths 6 and 5 give 9 + 8 - 3 =
    // 14 dashes.
    for (std::size_t w : width) total += w + 3;
    std::printf("%s\n", std::string(total - 3, '-').c_str());
    for (const Row& r : rows) line(cells(r));
    std::fflush(stdout);
}

}  // namespace bench
