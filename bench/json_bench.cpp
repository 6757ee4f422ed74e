// Reading and writing a data file of 100,000 entries, next to Boost.JSON parsing and serialising
// the same bytes, so that one run shows the ratio. Our side does more than its peer: it checks
// every member against the entry's shape and reads UUIDs and timestamps into values.

#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "entry.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "listing.hpp"

namespace {

using namespace quorvet;

constexpr std::size_t kEntries = 100'000;

// A deterministic, varied list: short and long texts, some escapes and non-ASCII, optional members
// present about half the time, `details` objects of mixed values.
std::vector<Entry> make_entries() {
  std::mt19937_64 rng(20250314);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* kinds[] = {"habit", "note", "task", "event", "journal"};
  const char* words[] = {"morning", "run", "read", "call", "mother", "groceries", "plan", "week",
                         "review", "notes", "caf\xC3\xA9", "gr\xC3\xB6\xC3\x9F" "e", "\"quoted\"", "line\nbreak",
                         "project", "dentist", "budget", "garden", "walk", "water"};
  const char* tags[] = {"health", "outdoor", "work", "family", "home", "finance", "reading", "urgent"};
  const char* statuses[] = {"Active", "Done", "Archived"};
  const char* frequencies[] = {"daily", "weekly", "monthly"};
  auto text = [&](std::size_t min_words, std::size_t max_words) {
    std::string out;
    std::size_t n = min_words + pick(max_words - min_words + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out.push_back(' ');
      out += words[pick(std::size(words))];
    }
    return out;
  };
  const std::int64_t base = 1'700'000'000;  // late 2023
  auto instant = [&] {
    return time::Instant{base + static_cast<std::int64_t>(pick(60'000'000)),
                           static_cast<std::uint32_t>(pick(1'000'000'000))};
  };

  std::vector<Entry> entries(kEntries);
  for (Entry& e : entries) {
    for (auto& b : e.id.bytes) b = static_cast<std::uint8_t>(rng());
    e.id.bytes[6] = static_cast<std::uint8_t>((e.id.bytes[6] & 0x0F) | 0x40);
    e.id.bytes[8] = static_cast<std::uint8_t>((e.id.bytes[8] & 0x3F) | 0x80);
    e.template_type = kinds[pick(std::size(kinds))];
    e.title = text(1, 5);
    e.description = pick(3) == 0 ? "" : text(3, 30);
    for (std::size_t n = pick(5); n > 0; --n) e.tags.emplace_back(tags[pick(std::size(tags))]);
    if (pick(2) == 0) e.frequency = frequencies[pick(std::size(frequencies))];
    e.status = statuses[pick(std::size(statuses))];
    if (pick(2) == 0) e.event_date = time::Instant{base + static_cast<std::int64_t>(pick(60'000'000)), 0};
    std::vector<json::Value::Member> details;
    details.push_back({"count", json::Value(static_cast<std::uint64_t>(pick(1000)))});
    details.push_back({"score", json::Value(static_cast<double>(pick(100000)) / 100.0)});
    if (pick(2) == 0) details.push_back({"note", json::Value(text(2, 8))});
    if (pick(3) == 0) details.push_back({"done", json::Value(pick(2) == 0)});
    if (pick(3) == 0) {
      json::Value::Array steps;
      for (std::size_t n = 1 + pick(4); n > 0; --n) steps.emplace_back(static_cast<std::int64_t>(pick(200)) - 100);
      details.push_back({"steps", json::Value(std::move(steps))});
    }
    e.details.clear();
    json::Writer(e.details, json::Layout::compact).value(json::Value::make_object(std::move(details)));
    e.created_at = instant();
    if (pick(2) == 0) e.updated_at = instant();
  }
  return entries;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = make_entries();
  return list;
}

const std::string& data_file() {
  static const std::string text = encode_entries(entries(), json::Layout::indented);
  return text;
}

void BM_Quorvet_DecodeEntries(benchmark::State& state) {
  const std::string& text = data_file();
  for (auto _ : state) {
    auto list = decode_entries(text);
    if (!list || list->size() != kEntries) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::to_string(text.size() / 1000) + " kB, " + std::to_string(kEntries) + " entries");
}

void BM_BoostJson_Parse(benchmark::State& state) {
  const std::string& text = data_file();
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Quorvet_EncodeIndented(benchmark::State& state) {
  // The store reuses one buffer from save to save; its first growth is not what a save costs.
  std::string out = encode_entries(entries(), json::Layout::indented);
  for (auto _ : state) {
    out.clear();
    json::Writer writer(out, json::Layout::indented);
    write_entries(writer, entries());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_Quorvet_EncodeCompact(benchmark::State& state) {
  // The store reuses one buffer from save to save; its first growth is not what a save costs.
  std::string out = encode_entries(entries(), json::Layout::compact);
  for (auto _ : state) {
    out.clear();
    json::Writer writer(out, json::Layout::compact);
    write_entries(writer, entries());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The first listing after start-up: the entries as the data file's reading leaves them in memory,
// sorted by creation and encoded into the listing's file (made in the system's folder for
// temporary files, as it would be beside the data file).
void BM_Quorvet_Listing(benchmark::State& state) {
  static const std::vector<Entry> loaded = decode_entries(data_file()).value();
  static const std::string directory = std::filesystem::temp_directory_path().native();
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = ListingBytes::encode(loaded, directory);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_BoostJson_Serialize(benchmark::State& state) {
  const boost::json::value value = boost::json::parse(data_file());
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = boost::json::serialize(value);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The machine these run on is shared: the fastest repetition is the figure least disturbed by
// others, so it is reported next to the median. A warm-up pays for first-touch page faults.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_Quorvet_DecodeEntries)->Apply(configure);
BENCHMARK(BM_BoostJson_Parse)->Apply(configure);
BENCHMARK(BM_Quorvet_EncodeIndented)->Apply(configure);
BENCHMARK(BM_Quorvet_EncodeCompact)->Apply(configure);
BENCHMARK(BM_Quorvet_Listing)->Apply(configure);
BENCHMARK(BM_BoostJson_Serialize)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
