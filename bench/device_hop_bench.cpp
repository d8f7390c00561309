// The cost the device thread adds to one library call: the same trivial
// function called in place, then through DeviceThread (hand the call to
// the family's thread, wait for it to come back), one call at a time as the
// service makes them. Prints the median and the 99th percentile of each,
// and the hop's added cost (goal: under 20 µs a call).
// Usage: device_hop_bench [CALLS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "device/device_thread.h"
#include "device/family_call.h"
#include "platform/env.h"

namespace {

using Clock = std::chrono::steady_clock;

// A library function that does next to nothing, so that what is measured
// is the way there and back.
int32_t Trivial(int32_t port) { return port == 1001 ? 0x90 : 1; }

struct Figures {
  double median_us;
  double p99_us;
};

template <typename Call>
Figures Measure(int calls, Call call) {
  std::vector<double> times;
  times.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  pelquin::platform::Env* env = pelquin::platform::Env::Default();
  void* entry = reinterpret_cast<void*>(&Trivial);
  volatile int32_t sink = 0;

  const Figures direct = Measure(calls, [&] {
    sink = pelquin::binding::InvokeEntryWith<int32_t(int32_t)>(env, entry, int32_t{1001}).result;
  });
  pelquin::device::DeviceThread thread("读卡器", std::chrono::seconds(15));
  thread.Call("warm-up", [] {});  // the thread starts with its first call
  const Figures hopped = Measure(calls, [&] {
    auto outcome = std::make_shared<pelquin::binding::CallOutcome>();
    thread.Call("Trivial", [&, outcome] {
      *outcome = pelquin::binding::InvokeEntryWith<int32_t(int32_t)>(env, entry, int32_t{1001});
    });
    sink = outcome->result;
  });
  std::printf("%d calls a way, one at a time\n", calls);
  std::printf("in place:           median %7.2f µs  p99 %7.2f µs\n", direct.median_us,
              direct.p99_us);
  std::printf("on the device thread: median %7.2f µs  p99 %7.2f µs\n", hopped.median_us,
              hopped.p99_us);
  std::printf("added by the hop:   median %7.2f µs  p99 %7.2f µs  (goal: under 20 µs)\n",
              hopped.median_us - direct.median_us, hopped.p99_us - direct.p99_us);
  return sink == 0x90 ? 0 : 1;
}
