// SPDX-License-Identifier: MIT
// Building the main window's certificate parts without a server: the record and the 18 lists, the two
// printed certificates, and every control of both sheets bound to the record.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include "assets/Pictures.h"
#include "forms/MainU.h"
#include "platform/ui/FormStyle.h"

namespace {

constexpr QSize kSheet{644, 665};

void BM_RecordAndLists(benchmark::State& state) {
  for (auto _ : state) {
    CertificateData data;
    benchmark::DoNotOptimize(data.ClientDataSet1.fieldCount());
  }
}
BENCHMARK(BM_RecordAndLists)->Unit(benchmark::kMicrosecond);

void BM_Pictures(benchmark::State& state) {
  for (auto _ : state) {
    const QImage arabic = assets::arabicCertificate();
    const QImage english = assets::englishCertificate();
    benchmark::DoNotOptimize(arabic.constBits());
    benchmark::DoNotOptimize(english.constBits());
  }
}
BENCHMARK(BM_Pictures)->Unit(benchmark::kMillisecond);

/// Both sheets as the main window builds them: pages, record and lists, pictures and controls.
void BM_BothSheets(benchmark::State& state) {
  for (auto _ : state) {
    QWidget window;
    platform::ui::setUpForm(window, {652, 723});
    auto* arabic = new QWidget(&window);
    auto* english = new QWidget(&window);
    arabic->resize(kSheet);
    english->resize(kSheet);
    CertificateData data;
    CertificateSheets sheets;
    sheets.buildSheets(*arabic, *english, data);
    benchmark::DoNotOptimize(sheets.DBEdit62);
  }
}
BENCHMARK(BM_BothSheets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
