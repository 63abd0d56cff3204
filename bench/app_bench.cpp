// The running application on the X display in $DISPLAY, with the real
// services (run it through scripts/capture-bench, which starts an Xvfb of each
// size with openbox and terminals full of text).
//
//   BM_DisplayCaptureToThumbnail  AppModel::capture(display) until the image is
//                                 offered on the clipboard and the thumbnail is
//                                 on screen
//   BM_HotKeyToOverlay/0          the hot key's handler until the region
//                                 overlay is on screen
//   BM_HotKeyToOverlay/1          the same from launching `xdotool key`, which
//                                 adds the tool's own start-up and the X server
//   BM_DisplayCaptureToSecretsNotice/0 and /1 (/1: each capture after an
//                                 idle spell longer than the recognizer's
//                                 idle delay, as captures mostly come)
//                                 AppModel::capture(display) with a terminal
//                                 showing a made-up AWS key pair in front,
//                                 until the model offers "2 possible secrets ·
//                                 Redact" (the search reads the parts of
//                                 lines that can hold a secret first); the
//                                 counter name_ms is the time until the name
//                                 is suggested (the rest read too),
//                                 notice_cpu_ms and name_cpu_ms the process's
//                                 processor time until each, and
//                                 whole_read_ms Tesseract's time to read every
//                                 line of the same capture, which the notice
//                                 waited for before, and candidates_ms its
//                                 time to read only the candidates (both on
//                                 the benchmark's thread, at normal priority)
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>

#include "app/capture/CaptureManager.h"
#include "app/capture/RegionSelector.h"
#include "app/gui/AppServices.h"
#include "app/hotkey/HotKeyManager.h"
#include "app/model/AppModel.h"
#include "app/model/OCRService.h"
#include "app/model/SettingsManager.h"
#include "app/model/ViewContext.h"
#include "app/views/WindowPresenter.h"
#include "platform/linux/TesseractRecognizer.h"

extern char** environ;

namespace {

using namespace lumacap;
using Clock = std::chrono::steady_clock;

AppServices* services = nullptr;

// Runs the event loop until the condition holds, looking every 5 ms. It
// sleeps in between, as the application's loop does: a loop that spun would
// take a core from the application's workers.
template <typename Condition>
void runUntil(const char* what, Condition condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  QTimer look;
  look.start(5);
  while (!condition()) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("not within 60 s: ") + what);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// The processor time of the whole process (all its threads) so far.
double processorMilliseconds() {
  timespec time{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

bool exposed(QWidget* window) {
  return window && window->windowHandle() && window->windowHandle()->isExposed();
}

void BM_DisplayCaptureToThumbnail(benchmark::State& state) {
  AppModel& model = services->model();
  bool offered = false;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { offered = true; });
  // One capture per repetition: each waits for the name suggestion of the
  // one before (seconds for a screen full of text), so that the measurement
  // is of a capture on a quiet machine.
  for (auto _ : state) {
    model.hideQuickCapture();
    runUntil("the thumbnail hidden and the naming done",
             [&] { return !exposed(services->windows().quickWindow()) && !model.busy() && !model.naming(); });
    offered = false;
    const auto start = Clock::now();
    model.capture(CaptureMode::display);
    runUntil("the image offered and the thumbnail shown",
             [&] { return offered && exposed(services->windows().quickWindow()); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(std::to_string(model.image().width()) + "x" + std::to_string(model.image().height()));
}
BENCHMARK(BM_DisplayCaptureToThumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void pressHotKey() {
  const char* arguments[] = {"xdotool", "key", "super+shift+2", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
    throw std::runtime_error("xdotool could not be started");
  }
  ::waitpid(pid, nullptr, 0);
}

void BM_HotKeyToOverlay(benchmark::State& state) {
  AppModel& model = services->model();
  CaptureManager& captures = services->captureManager();
  Clock::time_point pressed;
  services->hotKey().setAction([&] {
    pressed = Clock::now();
    model.capture(CaptureMode::region);
  });
  const bool fromTool = state.range(0) == 1;
  for (auto _ : state) {
    runUntil("the capture over", [&] { return !model.busy(); });
    const auto launched = Clock::now();
    pressHotKey();
    runUntil("the overlay shown", [&] {
      const RegionSelector* overlay = captures.overlay();
      return overlay && !overlay->windows().empty() && exposed(overlay->windows().front());
    });
    const auto start = fromTool ? launched : pressed;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(captures.overlay()->windows().front()->view(), &escape);
  }
}
BENCHMARK(BM_HotKeyToOverlay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DisplayCaptureToSecretsNotice(benchmark::State& state) {
  const char* arguments[] = {"xterm",
                             "-fa",
                             "DejaVu Sans Mono",
                             "-fs",
                             "14",
                             "-geometry",
                             "70x4+500+400",
                             "-e",
                             "sh",
                             "-c",
                             "printf 'aws_access_key_id = AKIAQ7RZ4MXW2KJ5N3TB\\naws_secret_access_key = "
                             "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\\n'; sleep 600",
                             nullptr};
  pid_t terminal = 0;
  if (posix_spawnp(&terminal, "xterm", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
    state.SkipWithError("xterm could not be started");
    return;
  }
  const auto shown = Clock::now() + std::chrono::seconds(2);
  runUntil("the terminal drawn", [&] { return Clock::now() > shown; });
  AppModel& model = services->model();
  double recognition = 0, named = 0, candidates = 0, noticeProcessor = 0, namedProcessor = 0;
  // The notice of the capture before stays up until the new search ends.
  bool noticeShown = false;
  QObject::connect(&model, &AppModel::secretsChanged,
                   [&] { noticeShown = !model.secretsNotice().isEmpty(); });
  for (auto _ : state) {
    model.hideQuickCapture();
    runUntil("the naming done", [&] { return !model.busy() && !model.naming(); });
    if (state.range(0) == 1) {
      const auto idle = Clock::now() + std::chrono::seconds(6);
      runUntil("an idle spell", [&] { return Clock::now() > idle; });
    }
    noticeShown = false;
    const auto start = Clock::now();
    const double startProcessor = processorMilliseconds();
    model.capture(CaptureMode::display);
    runUntil("the secrets notice", [&] { return noticeShown; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    noticeProcessor += processorMilliseconds() - startProcessor;
    state.PauseTiming();
    runUntil("the name suggested", [&] { return !model.naming(); });
    named += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    namedProcessor += processorMilliseconds() - startProcessor;
    const auto recognized = Clock::now();
    benchmark::DoNotOptimize(TesseractRecognizer::shared()->recognize(model.image()));
    recognition += std::chrono::duration<double, std::milli>(Clock::now() - recognized).count();
    const auto searched = Clock::now();
    benchmark::DoNotOptimize(TesseractRecognizer::shared()->recognizeSecretCandidates(model.image()));
    candidates += std::chrono::duration<double, std::milli>(Clock::now() - searched).count();
    state.ResumeTiming();
  }
  state.counters["whole_read_ms"] = recognition / static_cast<double>(state.iterations());
  state.counters["name_ms"] = named / static_cast<double>(state.iterations());
  state.counters["candidates_ms"] = candidates / static_cast<double>(state.iterations());
  state.counters["notice_cpu_ms"] = noticeProcessor / static_cast<double>(state.iterations());
  state.counters["name_cpu_ms"] = namedProcessor / static_cast<double>(state.iterations());
  state.SetLabel(model.secretsNotice().toStdString());
  ::kill(terminal, SIGTERM);
  ::waitpid(terminal, nullptr, 0);
}
BENCHMARK(BM_DisplayCaptureToSecretsNotice)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Tesseract's OpenMP runtime reads its thread limit when it loads, before
  // main: the benchmark starts itself again with the application's limit.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A history and settings of its own, never the user's.
  const auto home =
      std::filesystem::temp_directory_path() / ("lumacap-app-bench-" + std::to_string(::getpid()));
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ::setenv(name, home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Lumacap");
    QApplication::setApplicationName("Lumacap");
    AppServices real;
    services = &real;
    real.hotKey().registerShortcut(real.context().settings.shortcut());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  std::filesystem::remove_all(home);
  return status;
}
