// Reading and writing a long journal and a large manifest with our codec and
// with an independent library, side by side, reading one object of very
// many keys in the order that costs a key-by-key sorted insert the most, and
// answering a manifest of empty arrays, the shape whose tree costs the most
// per byte, with the resident peak each read adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/ratio_reporter.h"
#include "json/value_form_text.h"
#include "sample_records.h"

namespace larkpin::capture_records {
namespace {

constexpr int kJournalLines = 10000;
constexpr int kManifestSteps = 500;
constexpr int kWideObjectKeys = 100000;
constexpr std::size_t kEmptyArraysBytes = 32u << 20;

// Even positions hold assets and odd ones steps, so each kind makes up half of the lines. Step
// indices run without gaps from 0 to 4999: position 5, for instance, holds step 2.
std::vector<JournalRecord> make_journal() {
  std::vector<JournalRecord> records;
  for (int k = 0; k < kJournalLines; ++k) {
    if (k % 2 == 0) {
      records.push_back(JournalRecord{AssetCommitted{testing::sample_asset(static_cast<std::uint64_t>(k)), 1}});
    } else {
      NativeStep step = testing::sample_step();
      step.index = static_cast<std::uint32_t>(k / 2);
      records.push_back(JournalRecord{StepCommitted{step}});
    }
  }
  return records;
}

NativeCaptureManifestV1 make_manifest() {
  NativeCaptureManifestV1 m = testing::sample_manifest();
  m.assets.clear();
  m.steps.clear();
  // The bound is inclusive, so there are 501 assets for 500 steps.
  for (int k = 0; k <= kManifestSteps; ++k) m.assets.push_back(testing::sample_asset(static_cast<std::uint64_t>(k)));
  for (int k = 0; k < kManifestSteps; ++k) {
    NativeStep step = testing::sample_step();
    step.index = static_cast<std::uint32_t>(k);
    m.steps.push_back(step);
  }
  return m;
}

// Built on the first call and then shared by the benchmarks that need it, as are the lines,
// manifest and texts below. Callers get a const reference that stays valid until the program ends.
const std::vector<JournalRecord>& journal() {
  static const auto records = make_journal();
  return records;
}
const std::vector<std::string>& journal_lines() {
  static const auto lines = [] {
    std::vector<std::string> out;
    for (const auto& r : journal()) {
      std::string line = journal_line(r);
      // Takes off the last character of the written line. BM_JournalWrite_Nlohmann adds one byte
      // per line to make up for it.
      line.pop_back();
      out.push_back(line);
    }
    return out;
  }();
  return lines;
}
const NativeCaptureManifestV1& manifest() {
  static const auto m = make_manifest();
  return m;
}
const std::string& manifest_text() {
  static const std::string text = manifest_file_text(manifest());
  return text;
}

// {"k099999":99999,...,"k000000":0}: each key sorts before every one read so far.
const std::string& wide_object_text() {
  static const std::string text = [] {
    std::string out = "{";
    for (int k = kWideObjectKeys - 1; k >= 0; --k) {
      // The key needs 8 bytes: the letter, six digits and the terminator. Zero padding makes text
      // order agree with number order.
      char key[16];
      std::snprintf(key, sizeof key, "k%06d", k);
      out += "\"" + std::string(key) + "\":" + std::to_string(k) + ",";
    }
    // Overwrites the comma after the last member, so the object closes without a trailing one.
    out.back() = '}';
    return out;
  }();
  return text;
}

// [[],[],...,[]] of kEmptyArraysBytes.
const std::string& empty_arrays_text() {
  static const std::string text = [] {
    std::string out = "[";
    while (out.size() + 6 < kEmptyArraysBytes) out += "[],";
    // The last element goes in without a comma. The loop stops early enough to leave room for
    // these three bytes, so the text ends up at 33,554,431 bytes, one below kEmptyArraysBytes.
    out += "[]]";
    return out;
  }();
  return text;
}

// The resident peak (VmHWM) from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value is given in kB after some spaces; stod skips the spaces and stops at the unit, and
    // dividing by 1024 gives MiB. If the line is absent the function returns 0.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Runs read in the timed loop and reports how far the peak rose over the text.
template <class Read>
void answer_with_peak(benchmark::State& state, const std::string& text, Read&& read) {
  // The text was built when the caller evaluated its argument, so it is already resident here. The
  // peak restarts from that level, and the text itself is not charged to the read.
  reset_peak();
  const double before_mib = peak_mib();
  // The callables below return just a size, so each tree or answer is freed before the next
  // iteration. The peak therefore reflects single reads rather than a pile of them.
  for (auto _ : state) benchmark::DoNotOptimize(read(text));
  const double text_mib = static_cast<double>(text.size()) / (1 << 20);
  // A rise of 96 MiB over the 32 MiB text would be reported as about 3.
  state.counters["peak_over_text"] = (peak_mib() - before_mib) / text_mib;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Goes from text to answer through value_form_text. The next two benchmarks build a whole tree
// from the same text and then print it, so the three differ in how they reach the answer.
void BM_EmptyArraysAnswer_Ours(benchmark::State& state) {
  answer_with_peak(state, empty_arrays_text(), [](const std::string& text) { return json::value_form_text(text)->size(); });
}

void BM_EmptyArraysAnswer_Tree(benchmark::State& state) {
  answer_with_peak(state, empty_arrays_text(),
                   [](const std::string& text) { return json::to_compact_string(*json::parse_value(text)).size(); });
}

void BM_EmptyArraysAnswer_Nlohmann(benchmark::State& state) {
  answer_with_peak(state, empty_arrays_text(),
                   [](const std::string& text) { return nlohmann::json::parse(text).dump().size(); });
}

// Each record is formatted into a string of its own, and the summed sizes go to DoNotOptimize so
// that the writing cannot be dropped as unused.
void BM_JournalWrite_Ours(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& r : journal()) bytes += journal_line(r).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kJournalLines);
}

void BM_JournalWrite_Nlohmann(benchmark::State& state) {
  // The trees are parsed before the timed loop, so this measures dump alone, just as our side
  // starts from finished records.
  std::vector<nlohmann::json> trees;
  for (const auto& line : journal_lines()) trees.push_back(nlohmann::json::parse(line));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& t : trees) bytes += t.dump().size() + 1;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kJournalLines);
}

// Each line has to become a JournalRecord, while the library's counterpart below stops at a
// generic tree and checks merely that it is an object.
void BM_JournalRead_Ours(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& line : journal_lines()) ok += JournalRecord::from_line(line).has_value();
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kJournalLines);
}

void BM_JournalRead_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& line : journal_lines()) ok += nlohmann::json::parse(line).is_object();
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kJournalLines);
}

void BM_ManifestWrite_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(manifest_file_text(manifest()));
}

// Parsing is outside the timed loop here too. dump(2) asks for line breaks and an indent of two
// spaces instead of compact text.
void BM_ManifestWrite_Nlohmann(benchmark::State& state) {
  nlohmann::json tree = nlohmann::json::parse(manifest_text());
  for (auto _ : state) benchmark::DoNotOptimize(tree.dump(2));
}

void BM_ManifestRead_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto record = json::from_text_by_tree_rules<NativeCaptureManifestV1>(manifest_text());
    benchmark::DoNotOptimize(record);
  }
}

// Reaches the same record type in two steps, text to value tree and tree to record. The tree is
// moved into the conversion since nothing needs it afterwards.
void BM_ManifestRead_Tree(benchmark::State& state) {
  for (auto _ : state) {
    auto value = json::parse_value(manifest_text());
    auto record = json::from_value<NativeCaptureManifestV1>(std::move(*value));
    benchmark::DoNotOptimize(record);
  }
}

// Ends at the generic tree; no manifest record is made from it.
void BM_ManifestRead_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(manifest_text()));
}

void BM_WideObjectRead_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto value = json::parse_value(wide_object_text());
    // The lookup is timed together with the parse, here and in the library's version. The key lies
    // in the middle of the range, so it is present in the object.
    benchmark::DoNotOptimize(value->find("k050000"));
  }
  state.SetItemsProcessed(state.iterations() * kWideObjectKeys);
}

// The library's default object is a sorted map, so with keys arriving in descending order each new
// one goes in at the front.
void BM_WideObjectRead_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(wide_object_text());
    benchmark::DoNotOptimize(tree.find("k050000"));
  }
  state.SetItemsProcessed(state.iterations() * kWideObjectKeys);
}

// The function names are also the keys by which compare looks up times, so renaming a benchmark
// means changing the strings there. Both sides of a ratio need the same unit, because the times
// are divided as reported.
BENCHMARK(BM_JournalWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalWrite_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalRead_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestWrite_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestRead_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestRead_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyArraysAnswer_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyArraysAnswer_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyArraysAnswer_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectRead_Nlohmann)->Unit(benchmark::kMillisecond);

// Each figure is the independent library's time over ours: above 1 we are faster.
void compare(const bench::RatioReporter& report) {
  // Each word is expanded into two benchmark names: JournalRead compares BM_JournalRead_Nlohmann
  // with BM_JournalRead_Ours. If either has no recorded time, for example because a filter left it
  // out, that comparison is silently skipped.
  for (const std::string what : {"JournalWrite", "JournalRead", "ManifestWrite", "ManifestRead"}) {
    report.ratio(what + ", nlohmann-json time over ours", "BM_" + what + "_Nlohmann", "BM_" + what + "_Ours");
  }
  report.ratio("ManifestRead, the value tree's time over ours", "BM_ManifestRead_Tree", "BM_ManifestRead_Ours");
  report.ratio("32 MiB of empty arrays answered, nlohmann-json time over ours", "BM_EmptyArraysAnswer_Nlohmann",
               "BM_EmptyArraysAnswer_Ours");
  report.ratio("32 MiB of empty arrays answered, the value tree's time over ours", "BM_EmptyArraysAnswer_Tree",
               "BM_EmptyArraysAnswer_Ours");
  // The one comparison with a goal: a ratio under 1.0 is printed as MISSED, but the program's exit
  // status does not change.
  report.ratio("100,000-key object read, nlohmann-json time over ours", "BM_WideObjectRead_Nlohmann",
               "BM_WideObjectRead_Ours", 1.0);
}

}  // namespace
}  // namespace larkpin::capture_records

// compare is handed over as a callback and runs from the reporter's Finalize, after the console
// report. The exit status is 1 for unrecognized arguments and 0 otherwise.
int main(int argc, char** argv) { return larkpin::bench::run_benchmarks(argc, argv, larkpin::capture_records::compare); }
