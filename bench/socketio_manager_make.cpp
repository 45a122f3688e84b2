// What making and dropping a socket manager costs the calling thread (the host's main thread), for
// plain and TLS URLs; nothing connects. Budget: the 95th percentile of a make under 5 ms (the
// slowest one mostly shows how busy the machine is).
// Usage: socketio_manager_make [managers per kind, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketManager.h"
#include "bench/support/SummaryTable.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> make;
    std::vector<double> drop;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Figures measure(const std::string& url, int count) {
    Figures f;
    const auto parsed = URL::make(url);
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        auto manager = std::make_unique<SocketManager>(*parsed, SocketIOClientConfiguration{});
        f.make.push_back(ms(Clock::now() - start));
        start = Clock::now();
        manager.reset();
        f.drop.push_back(ms(Clock::now() - start));
    }
    return f;
}

double percentile95(const std::vector<double>& sorted) { return sorted[sorted.size() * 95 / 100]; }

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("  %-5s mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms\n", what, sum / v.size(),
                v[v.size() / 2], percentile95(v), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    bench::SummaryTable table;
    bool withinBudget = true;
    for (const char* url : {"http://127.0.0.1:9/", "https://127.0.0.1:9/"}) {
        const Figures f = measure(url, count);
        std::printf("%s (%d managers)\n", url, count);
        print("make", f.make);
        print("drop", f.drop);
        auto make = f.make;
        std::sort(make.begin(), make.end());
        withinBudget = withinBudget && percentile95(make) < 5.0;
        char value[32];
        std::snprintf(value, sizeof value, "%.3f ms", percentile95(make));
        table.add({std::string("socket manager make, p95 of ") + std::to_string(count) + " (" + url + ")", value,
                   "budget 5 ms", "", "< 5 ms", percentile95(make) < 5.0});
    }
    std::printf("make p95 %s 5 ms\n", withinBudget ? "under" : "OVER");
    table.finish();
    return 0;
}
