// CPU use of the simulated device at real time: the acquisition thread's cycle (queue status,
// read, parse, 3 ms sleep) against the simulator through the FT_* layer for N seconds
// (default 10). Prints the simulator's share (the FT calls, where it generates the ECG), the
// parser's and the whole process's, each as a percentage of one core.
//
//   sim_bench [seconds]
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/device_parser.h"
#include "platform/d2xx/sim/sim_device.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

double threadCpu()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double processCpu()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    auto device = std::make_shared<platform::d2xx::sim::SimDevice>(
        platform::d2xx::sim::SimSettings::fromEnvironment());
    platform::d2xx::setBackend(platform::d2xx::sim::makeSimBackend(device));
    if (!OpenDevice() || !StartAcquisition()) {
        std::fprintf(stderr, "sim_bench: the simulated device did not start\n");
        return 1;
    }
    static uint8_t buffer[DeviceReadBufferSize];
    double simCpu = 0, parseCpu = 0;
    const double process0 = processCpu();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const double t0 = threadCpu();
        uint32_t count = 0, got = 0;
        FT_GetQueueStatus(DeviceLink.Handle, &count);
        FT_Read(DeviceLink.Handle, buffer, std::min(count, DeviceReadBufferSize), &got);
        const double t1 = threadCpu();
        ParseDeviceBytes(buffer, got);
        parseCpu += threadCpu() - t1;
        simCpu += t1 - t0;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double process = processCpu() - process0;
    StopAcquisition();
    CloseDevice();
    std::printf("sim_bench: %.1f s, %lld instants (%.1f per second); CPU of one core: simulator "
                "%.3f %%, parser %.3f %%, whole process %.3f %%\n",
                wall, (long long)device->instantsSent(), device->instantsSent() / wall,
                100 * simCpu / wall, 100 * parseCpu / wall, 100 * process / wall);
    return 0;
}
