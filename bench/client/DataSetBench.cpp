// SPDX-License-Identifier: MIT
// The dataset engine on large lists: opening 100,000 rows and looking up every key, the time of one lookup
// at 1,000 to 100,000 rows, and the memory a row takes next to the size of its JSON.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/remote/Wire.h"
#include "tests/platform/data/MemoryProvider.h"

namespace {

using namespace platform::data;
using testing_support::MemoryProvider;

constexpr int kLargeList = 100000;
constexpr std::int32_t kCompany = 7;
constexpr int kCategories = 40;
constexpr int kFirstProductId = 1000000;

/// An item list as the server sends it (ItemsPR): key text, category, Arabic description, owner.
ProviderData itemList(int rows) {
  ProviderData data{{{"ProductID", FieldType::Text8, 10},
                     {"ProductCategoryID", FieldType::Integer, 0},
                     {"Description", FieldType::Text, 1000},
                     {"OrganizationID", FieldType::Integer, 0}},
                    {}};
  data.rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i)
    data.rows.push_back({std::to_string(kFirstProductId + i), i % kCategories,
                         "تمور مجدول معبأة في علب كرتون رقم " + std::to_string(i), kCompany});
  return data;
}

/// A list with an integer server key, as most lists have (CountryID, CurrencyID, PID1, ...).
ProviderData numberedList(int rows) {
  ProviderData data{{{"PID1", FieldType::Integer, 0},
                     {"CityID", FieldType::Integer, 0},
                     {"Description", FieldType::Text, 100}},
                    {}};
  data.rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i)
    data.rows.push_back({i + 1, i % kCategories, "مصنع التمور رقم " + std::to_string(i)});
  return data;
}

/// The keys in a shuffled order, so lookups do not walk memory in row order.
std::vector<Value> shuffledKeys(int rows) {
  std::vector<Value> keys;
  keys.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) keys.emplace_back(std::to_string(kFirstProductId + i));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  return keys;
}

std::size_t heapInUse() {
  return mallinfo2().uordblks;
}

void openAndLookUpEveryKey(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  MemoryProvider provider;
  provider.tables["ItemsPR"] = itemList(rows);
  const auto keys = shuffledKeys(rows);
  for (auto _ : state) {
    DataSet items("ItemsPR");
    items.setProvider(&provider, "ItemsPR");
    items.open();
    for (const auto& key : keys) benchmark::DoNotOptimize(items.findRow("ProductID", key));
  }
  state.counters["rows"] = rows;
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// One lookup per iteration, keys in a shuffled order, the index built beforehand.
void lookUp(benchmark::State& state, ProviderData list, const char* keyField,
            const std::vector<Value>& keys) {
  MemoryProvider provider;
  provider.tables["ItemsPR"] = std::move(list);
  DataSet items("ItemsPR");
  items.setProvider(&provider, "ItemsPR");
  items.open();
  benchmark::DoNotOptimize(items.findRow(keyField, keys.front()));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(items.findRow(keyField, keys[next]));
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void lookUpTextKey(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  lookUp(state, itemList(rows), "ProductID", shuffledKeys(rows));
}

void lookUpIntegerKey(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::vector<Value> keys;
  for (int i = 1; i <= rows; ++i) keys.emplace_back(i);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  lookUp(state, numberedList(rows), "PID1", keys);
}

/// One measurement: heap bytes per row of the open list and of its key index, next to the row's JSON.
void memoryPerRow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  MemoryProvider provider;
  const std::size_t beforeTable = heapInUse();
  provider.tables["ItemsPR"] = itemList(rows);
  const double providerRows = static_cast<double>(heapInUse() - beforeTable) / rows;
  double store = 0;
  double index = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    DataSet items("ItemsPR");
    items.setProvider(&provider, "ItemsPR");
    items.open();
    const std::size_t opened = heapInUse();
    benchmark::DoNotOptimize(items.findRow("ProductID", Value(std::to_string(kFirstProductId))));
    store = static_cast<double>(opened - before) / rows;
    index = static_cast<double>(heapInUse() - opened) / rows;
  }
  std::size_t jsonBytes = 0;
  for (const auto& row : provider.tables["ItemsPR"].rows) {
    platform::remote::wire::json r = platform::remote::wire::json::array();
    for (const auto& v : row) r.push_back(platform::remote::wire::encodeValue(v));
    jsonBytes += r.dump().size() + 1;  // and the comma between rows
  }
  state.counters["dataset_bytes_per_row"] = store;
  state.counters["index_bytes_per_row"] = index;
  state.counters["json_bytes_per_row"] = static_cast<double>(jsonBytes) / rows;
  state.counters["variant_rows_bytes_per_row"] = providerRows;
}

BENCHMARK(openAndLookUpEveryKey)->Arg(kLargeList)->Unit(benchmark::kMillisecond);
BENCHMARK(lookUpTextKey)->Arg(1000)->Arg(10000)->Arg(kLargeList);
BENCHMARK(lookUpIntegerKey)->Arg(1000)->Arg(10000)->Arg(kLargeList);
BENCHMARK(memoryPerRow)->Arg(kLargeList)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
