// The player's frame times on a busy machine: the built production drawn by
// `vovevazer --benchmark` with its default threads and with one thread, first
// on the machine as it is, then beside competing loads that the bench starts
// and stops itself (busy processes, one per core, and half as many). Reports
// frames per second, the median and the 99th-percentile frame time of each:
// the median of `runs` runs, the two thread counts taking turns, as the
// machine's other work comes and goes.
//
//   build/bench/busy_bench [--size WxH] [--frames N] [--runs R] [--json]
//
// The player and its data are found beside the bench's folder (build/).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/bands.h"

namespace {

// A process that spins until it is killed, and dies with the bench.
pid_t startBusy() {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) __asm__ volatile("");
  }
  return pid;
}

void stopBusy(std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGKILL);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  pids.clear();
}

struct Row {
  double fps = 0, medianMs = 0, p99Ms = 0;
  bool ok = false;
};

// One benchmark run of the player; its JSON line.
Row runPlayer(const std::string& player, const std::string& data, const std::string& size, int frames,
              int threads) {
  std::string command = "'" + player + "' --data '" + data + "' --benchmark --json --size " + size + " --frames " +
                        std::to_string(frames) + (threads > 0 ? " --threads " + std::to_string(threads) : "") +
                        " 2>/dev/null";
  Row row;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return row;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  if (pclose(out) != 0) return row;
  const size_t at = text.find('{');
  if (at == std::string::npos) return row;
  const nlohmann::json j = nlohmann::json::parse(text.substr(at), nullptr, false);
  if (j.is_discarded()) return row;
  row.fps = j.value("fps", 0.0);
  row.medianMs = j.value("medianMs", 0.0);
  row.p99Ms = j.value("p99Ms", 0.0);
  row.ok = true;
  return row;
}

// The median of each figure over the runs.
Row medianOf(const std::vector<Row>& rows) {
  auto median = [&](double Row::*field) {
    std::vector<double> v;
    for (const Row& r : rows) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  Row m;
  m.fps = median(&Row::fps);
  m.medianMs = median(&Row::medianMs);
  m.p99Ms = median(&Row::p99Ms);
  m.ok = true;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::string size = "1280x960";
  int frames = 1500, runs = 3;
  bool json = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      size = argv[++i];
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else {
      std::fprintf(stderr, "usage: busy_bench [--size WxH] [--frames N] [--runs R] [--json]\n");
      return 2;
    }
  }
  const std::filesystem::path build = std::filesystem::absolute(argv[0]).parent_path().parent_path();
  const std::string player = (build / "vovevazer").string(), data = (build / "data").string();
  if (!std::filesystem::exists(player) || !std::filesystem::exists(build / "data" / "orb.kul")) {
    std::fprintf(stderr, "busy_bench: no built player and production in %s\n", build.string().c_str());
    return 1;
  }
  const int cores = BND_Cores();
  const int loads[] = {0, cores, cores / 2};
  nlohmann::json rows = nlohmann::json::array();
  if (!json) {
    std::printf("Frame times of `vovevazer --benchmark --size %s --frames %d` on %d cores, median of %d runs\n",
                size.c_str(), frames, cores, runs);
    std::printf("%-16s %-9s %10s %11s %9s %9s\n", "competing load", "threads", "frames/s", "median ms", "p99 ms",
                "vs one");
  }
  for (int load : loads) {
    std::vector<pid_t> busy;
    for (int i = 0; i < load; i++) busy.push_back(startBusy());
    std::vector<Row> alls, ones;
    for (int r = 0; r < runs; r++) {
      alls.push_back(runPlayer(player, data, size, frames, 0));
      ones.push_back(runPlayer(player, data, size, frames, 1));
    }
    stopBusy(busy);
    for (const std::vector<Row>* rs : {&alls, &ones}) {
      for (const Row& r : *rs) {
        if (!r.ok) {
          std::fprintf(stderr, "busy_bench: the player failed\n");
          return 1;
        }
      }
    }
    const Row all = medianOf(alls), one = medianOf(ones);
    const std::string name = load == 0 ? "none" : std::to_string(load) + " busy";
    for (const auto& [label, r] : {std::pair{"default", all}, std::pair{"1", one}}) {
      if (json) {
        rows.push_back({{"load", load}, {"threads", label}, {"fps", r.fps}, {"medianMs", r.medianMs},
                        {"p99Ms", r.p99Ms}, {"rateVsOne", r.fps / one.fps}});
      } else {
        std::printf("%-16s %-9s %10.1f %11.3f %9.3f %8.2fx\n", name.c_str(), label, r.fps, r.medianMs, r.p99Ms,
                    r.fps / one.fps);
      }
    }
  }
  if (json)
    std::printf("%s\n",
                nlohmann::json{{"size", size}, {"frames", frames}, {"runs", runs}, {"rows", rows}}.dump().c_str());
  return 0;
}
