#pragma once

// The one table of `make bench`: every figure beside its peer or limit. Each benchmark program adds
// its rows; they print as the program ends and, when MV_BENCH_ROWS names a file, are appended to it
// so that `bench_summary` prints the rows of every program as one table at the end of the run.

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string figure;       // what is measured
    std::string value;        // its figure
    std::string peer;         // the peer or limit it is measured against, with its figure
    std::string ratio;        // value / peer: median (min-max), or empty
    std::string target;       // e.g. "<= 0.90", or empty
    std::optional<bool> met;  // judged by the median; none for a figure without a target
};

class SummaryTable {
  public:
    void add(Row row) { rows_.push_back(std::move(row)); }
    // Prints the rows as one table and appends them to MV_BENCH_ROWS when it is set.
    void finish() const;

    static void print(const std::vector<Row>& rows);
    static std::vector<Row> read(const std::string& path);

  private:
    std::vector<Row> rows_;
};

}  // namespace bench
