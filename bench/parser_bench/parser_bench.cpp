// Packet parser throughput, as a multiple of the device's real-time byte rate (1200 sample
// packets of 30 bytes per second = 36000 bytes/s, plus an interval packet per beat).
#include "acquisition/acquisition_state.h"
#include "acquisition/device_parser.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

void putWord(std::vector<uint8_t> &b, int v)
{
    b.push_back(uint8_t(uint16_t(v)));
    b.push_back(uint8_t(uint16_t(v) >> 8));
}

} // namespace

int main()
{
    // One minute of the device's stream: sample packets and an interval packet per second.
    std::vector<uint8_t> stream;
    for (int n = 0; n < 60 * SampleRate; ++n) {
        stream.insert(stream.end(), {0x55, 0xAA, 0x07, 0x80});
        for (int k = 0; k < 13; ++k)
            putWord(stream, (n * 7 + k * 131) % 2000 - 1000);
        if (n % SampleRate == 0) {
            stream.insert(stream.end(), {0x55, 0xAA, 0x04, 0x80});
            putWord(stream, 1000);
        }
    }
    const double realTimeRate = 36000.0;
    using Clock = std::chrono::steady_clock;
    ParseDeviceBytes(stream.data(), stream.size()); // warm up
    const auto start = Clock::now();
    int rounds = 0;
    double elapsed = 0;
    while (elapsed < 1.0) {
        ParseDeviceBytes(stream.data(), stream.size());
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double bytesPerSecond = double(stream.size()) * rounds / elapsed;
    std::printf("parser_bench: %.1f MB/s, %.2f ns per byte, %.0f x the device's real-time rate "
                "(36000 bytes/s); WriteIndex %d\n",
                bytesPerSecond / 1e6, 1e9 / bytesPerSecond, bytesPerSecond / realTimeRate,
                int(WriteIndex.load()));
    return bytesPerSecond / realTimeRate >= 1000 ? 0 : 1;
}
