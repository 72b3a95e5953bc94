#include "platform/d2xx/sim/wfdb_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::d2xx::sim {
namespace {

constexpr int OutRate = 1200;
constexpr int MaxInputFrames = 50'000'000; // refuses absurd headers before allocating

struct Signal
{
    std::string file;
    int format = 0;
    double gain = 200;
    int baseline = 0;
    std::string name;
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "2000(0)/mV" -> gain 2000, baseline 0; a missing baseline is the ADC zero.
void parseGain(const std::string &field, Signal *signal, bool *hasBaseline)
{
    signal->gain = std::strtod(field.c_str(), nullptr);
    if (signal->gain == 0)
        signal->gain = 200; // the WFDB default
    const auto open = field.find('(');
    *hasBaseline = open != std::string::npos;
    if (*hasBaseline)
        signal->baseline = std::atoi(field.c_str() + open + 1);
}

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::vector<int64_t> detectRPeaks(const std::vector<int16_t> (&leads)[8])
{
    const std::size_t n = leads[0].size();
    std::vector<int64_t> peaks;
    if (n < size_t(OutRate))
        return peaks;
    std::vector<double> energy(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i)
        for (const auto &lead : leads)
            energy[i] += std::abs(int(lead[i + 1]) - int(lead[i - 1]));
    // Moving sum over 80 ms, centred.
    constexpr int Half = 48;
    std::vector<double> smooth(n, 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < n + Half; ++i) {
        if (i < n)
            sum += energy[i];
        if (i >= 2 * Half + 1)
            sum -= energy[i - 2 * Half - 1];
        if (i >= Half)
            smooth[i - Half] = sum;
    }
    // Threshold: 40 % of the median of the maxima of 2 s windows.
    std::vector<double> maxima;
    for (std::size_t from = 0; from + 2 * OutRate <= n; from += 2 * OutRate)
        maxima.push_back(*std::max_element(smooth.begin() + std::ptrdiff_t(from),
                                           smooth.begin() + std::ptrdiff_t(from + 2 * OutRate)));
    if (maxima.empty())
        return peaks;
    std::nth_element(maxima.begin(), maxima.begin() + std::ptrdiff_t(maxima.size() / 2),
                     maxima.end());
    const double threshold = 0.4 * maxima[maxima.size() / 2];
    constexpr int64_t Refractory = 360; // 300 ms
    std::size_t i = 0;
    while (i < n) {
        if (smooth[i] <= threshold) {
            ++i;
            continue;
        }
        std::size_t best = i;
        while (i < n && smooth[i] > threshold) {
            if (smooth[i] > smooth[best])
                best = i;
            ++i;
        }
        if (peaks.empty() || int64_t(best) - peaks.back() >= Refractory)
            peaks.push_back(int64_t(best));
    }
    return peaks;
}

std::optional<EcgRecord> readWfdbRecord(const std::string &path, std::string *error)
{
    std::filesystem::path header(path);
    if (header.extension() != ".hea")
        header += ".hea";
    std::ifstream in(header);
    if (!in) {
        fail(error, header.string() + ": cannot open the record header");
        return std::nullopt;
    }
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        lines.push_back(line);
    }
    if (lines.empty()) {
        fail(error, header.string() + ": empty header");
        return std::nullopt;
    }
    std::istringstream recordLine(lines[0]);
    std::string name, rateText;
    int signalCount = 0;
    long long frames = 0;
    recordLine >> name >> signalCount >> rateText >> frames;
    const double rate = std::strtod(rateText.c_str(), nullptr);
    if (signalCount <= 0 || signalCount > 64 || rate < 100 || rate > 20000
        || int(lines.size()) < 1 + signalCount) {
        fail(error, header.string() + ": bad record line");
        return std::nullopt;
    }
    std::vector<Signal> specs(static_cast<std::size_t>(signalCount));
    for (int s = 0; s < signalCount; ++s) {
        std::istringstream fields(lines[std::size_t(1 + s)]);
        std::string formatText, gainText;
        int resolution = 0, adcZero = 0;
        fields >> specs[s].file >> formatText >> gainText >> resolution >> adcZero;
        std::string skip;
        fields >> skip >> skip >> skip; // initial value, checksum, block size
        std::getline(fields, specs[s].name);
        const auto start = specs[s].name.find_first_not_of(" \t");
        specs[s].name = start == std::string::npos ? "" : lower(specs[s].name.substr(start));
        specs[s].format = std::atoi(formatText.c_str());
        bool hasBaseline = false;
        parseGain(gainText, &specs[s], &hasBaseline);
        if (!hasBaseline)
            specs[s].baseline = adcZero;
    }

    // The eight leads the device measures, all in one file.
    const char *wanted[8] = {"i", "ii", "v1", "v2", "v3", "v4", "v5", "v6"};
    int column[8];
    std::string file;
    for (int k = 0; k < 8; ++k) {
        column[k] = -1;
        for (int s = 0; s < signalCount; ++s)
            if (specs[s].name == wanted[k])
                column[k] = s;
        if (column[k] < 0) {
            fail(error, header.string() + ": no signal " + wanted[k]);
            return std::nullopt;
        }
        if (k == 0)
            file = specs[column[k]].file;
        if (specs[column[k]].file != file || specs[column[k]].format != 16) {
            fail(error, header.string() + ": leads must be format 16 in one signal file");
            return std::nullopt;
        }
    }
    // Position of each lead within a frame of its file (specs of one file interleave).
    std::vector<int> inFile;
    for (int s = 0; s < signalCount; ++s)
        if (specs[s].file == file)
            inFile.push_back(s);
    const int frameSize = int(inFile.size());
    int offset[8];
    for (int k = 0; k < 8; ++k)
        offset[k] = int(std::find(inFile.begin(), inFile.end(), column[k]) - inFile.begin());

    if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
        fail(error, header.string() + ": signal file name leaves the record folder");
        return std::nullopt;
    }
    const std::filesystem::path dataPath = header.parent_path() / file;
    std::ifstream data(dataPath, std::ios::binary);
    if (!data) {
        fail(error, dataPath.string() + ": cannot open the signal file");
        return std::nullopt;
    }
    data.seekg(0, std::ios::end);
    const long long bytes = data.tellg();
    data.seekg(0);
    long long available = bytes / (2LL * frameSize);
    if (frames > 0)
        available = std::min(available, frames);
    if (available < 2 * rate || available > MaxInputFrames) {
        fail(error, dataPath.string() + ": signal file too short or too long");
        return std::nullopt;
    }
    std::vector<uint8_t> raw(std::size_t(available) * std::size_t(frameSize) * 2);
    if (!data.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()))) {
        fail(error, dataPath.string() + ": short read");
        return std::nullopt;
    }

    EcgRecord record;
    record.name = name;
    const long long outLength = (long long)((double(available - 1) * OutRate) / rate) + 1;
    for (int k = 0; k < 8; ++k) {
        const Signal &sig = specs[column[k]];
        const double scale = 256.0 / sig.gain;
        auto sample = [&](long long frame) {
            const std::size_t at
                = (std::size_t(frame) * std::size_t(frameSize) + std::size_t(offset[k])) * 2;
            const int16_t adc = int16_t(raw[at] | (raw[at + 1] << 8));
            return (double(adc) - sig.baseline) * scale;
        };
        auto &out = record.leads[k];
        out.resize(std::size_t(outLength));
        for (long long n = 0; n < outLength; ++n) {
            const double position = double(n) * rate / OutRate;
            const long long i = (long long)position;
            const double frac = position - double(i);
            const double v
                = sample(i) + (sample(std::min(i + 1, available - 1)) - sample(i)) * frac;
            out[std::size_t(n)] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        }
    }

    const std::vector<int64_t> peaks = detectRPeaks(record.leads);
    const int64_t length = int64_t(record.length());
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        const int64_t previous = j > 0 ? peaks[j - 1] : peaks.back() - length; // across the loop
        record.reports.push_back({(peaks[j] + BeatReportDelay) % length, int(peaks[j] - previous)});
    }
    std::sort(record.reports.begin(), record.reports.end(),
              [](const auto &a, const auto &b) { return a.at < b.at; });
    return record;
}

} // namespace platform::d2xx::sim
