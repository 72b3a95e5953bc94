#include "platform/d2xx/sim/wfdb_record.h"

#include "platform/d2xx/sim/ecg_synth.h"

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
constexpr double BackgroundRatio = 10.0; // typical beat energy over the median energy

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

// Centred moving mean over 2 half + 1 samples, the window cut at the ends.
std::vector<double> movingMean(const std::vector<double> &x, std::size_t half)
{
    const std::size_t n = x.size();
    std::vector<double> out(n, 0.0);
    double sum = 0;
    std::size_t from = 0, to = 0; // the window [from, to)
    for (std::size_t i = 0; i < n; ++i) {
        while (to < n && to <= i + half)
            sum += x[to++];
        while (from + half < i)
            sum -= x[from++];
        out[i] = sum / double(to - from);
    }
    return out;
}

// Slope energy of the leads, as a QRS detector sees it: each lead smoothed (two 11 ms moving
// means, so that noise above about 40 Hz drops out), its slope over 10 ms squared, summed over
// the leads, then a centred moving mean over 80 ms.
std::vector<double> smoothedSlopeEnergy(std::initializer_list<const std::vector<int16_t> *> leads)
{
    const std::size_t n = (*leads.begin())->size();
    constexpr std::size_t Span = 6;
    std::vector<double> energy(n, 0.0);
    for (const std::vector<int16_t> *lead : leads) {
        const std::vector<double> smooth
            = movingMean(movingMean(std::vector<double>(lead->begin(), lead->end()), 6), 6);
        for (std::size_t i = Span; i + Span < n; ++i) {
            const double slope = smooth[i + Span] - smooth[i - Span];
            energy[i] += slope * slope;
        }
    }
    return movingMean(energy, 48);
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The peaks of the smoothed energy above an adaptive threshold, 300 ms apart at least.
std::vector<int64_t> peaksOfEnergy(const std::vector<double> &smooth)
{
    const std::size_t n = smooth.size();
    std::vector<int64_t> peaks;
    if (n < std::size_t(2 * OutRate))
        return peaks;
    // Threshold: 40 % of the median of the maxima of 2 s windows.
    std::vector<double> maxima;
    for (std::size_t from = 0; from + 2 * OutRate <= n; from += 2 * OutRate)
        maxima.push_back(*std::max_element(smooth.begin() + std::ptrdiff_t(from),
                                           smooth.begin() + std::ptrdiff_t(from + 2 * OutRate)));
    const double typicalMaximum = median(maxima);
    // Beats stand far out of the energy between them; a flat lead or one of noise has none.
    if (typicalMaximum <= 0 || typicalMaximum < BackgroundRatio * median(smooth))
        return peaks;
    const double threshold = 0.4 * typicalMaximum;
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

// Mean of the 24 samples around at (20 ms), inside the lead.
double levelAround(const std::vector<int16_t> &lead, int64_t at)
{
    const int64_t from = std::max<int64_t>(0, at - 12);
    const int64_t to = std::min<int64_t>(int64_t(lead.size()), at + 12);
    double sum = 0;
    for (int64_t i = from; i < to; ++i)
        sum += lead[std::size_t(i)];
    return to > from ? sum / double(to - from) : 0.0;
}

// The loop runs from a fixed distance before one R peak to the same distance before a later
// one (between T and P, about a third of an interval before the peak), so the interval across
// the seam is the record's own. Of the first and last three candidates, the pair whose levels
// match best is taken, and the samples before the end fade over a fifth of an interval into
// those before the start, so the seam adds no step that a detector would take for a beat. A
// record with too few beats loops where it ends.
void placeLoop(EcgRecord *record)
{
    const int64_t length = int64_t(record->length());
    record->loopStart = 0;
    record->loopEnd = length;
    auto &l = record->leads;
    const std::vector<int64_t> peaks = peaksOfEnergy(
        smoothedSlopeEnergy({&l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7]}));
    if (peaks.size() < 4)
        return;
    std::vector<double> intervals;
    for (std::size_t j = 1; j < peaks.size(); ++j)
        intervals.push_back(double(peaks[j] - peaks[j - 1]));
    const double interval = median(intervals);
    const int64_t before = std::lround(0.35 * interval);
    const int64_t fade = std::max<int64_t>(1, std::lround(0.2 * interval));
    std::vector<int64_t> starts, ends;
    for (auto p = peaks.begin(); p != peaks.end() && starts.size() < 3; ++p)
        if (*p - before - fade >= 0)
            starts.push_back(*p - before);
    for (auto p = peaks.rbegin(); p != peaks.rend() && ends.size() < 3; ++p)
        if (*p - before <= length)
            ends.push_back(*p - before);
    double best = -1;
    for (const int64_t start : starts)
        for (const int64_t end : ends) {
            if (end - start < std::max(length / 2, fade))
                continue;
            double mismatch = 0;
            for (const auto &lead : l)
                mismatch += std::abs(levelAround(lead, end) - levelAround(lead, start));
            if (best < 0 || mismatch < best) {
                best = mismatch;
                record->loopStart = start;
                record->loopEnd = end;
            }
        }
    if (best < 0)
        return;
    const int64_t shift = record->loopEnd - record->loopStart;
    for (auto &lead : l)
        for (int64_t i = record->loopEnd - fade; i < record->loopEnd; ++i) {
            const double w = double(i - (record->loopEnd - fade) + 1) / double(fade);
            const double v = (1 - w) * lead[std::size_t(i)] + w * lead[std::size_t(i - shift)];
            lead[std::size_t(i)] = int16_t(std::lround(v));
        }
}

// Runs the detector of every lead over the stream as it is replayed: the first pass, one loop
// pass and the start of the next (for the moving sum), so intervals across the seam are those
// of the stream.
void detectStreamBeats(EcgRecord *record)
{
    const int64_t start = record->loopStart, end = record->loopEnd;
    const int64_t tail = std::min<int64_t>(record->loopLength(), OutRate);
    for (int k = 0; k < 12; ++k) {
        const std::vector<int16_t> lead = recordLead(*record, k);
        std::vector<int16_t> stream;
        stream.reserve(std::size_t(end + record->loopLength() + tail));
        stream.insert(stream.end(), lead.begin(), lead.begin() + end);
        stream.insert(stream.end(), lead.begin() + start, lead.begin() + end);
        stream.insert(stream.end(), lead.begin() + start, lead.begin() + start + tail);
        int64_t previous = -1;
        for (const int64_t p : detectRPeaks(stream)) {
            const int interval = previous < 0 ? 0 : int(p - previous);
            if (p < end)
                record->firstPass[k].push_back({p, interval});
            else if (p < end + record->loopLength())
                record->loopPass[k].push_back({start + p - end, interval});
            previous = p;
        }
    }
}

} // namespace

std::vector<int64_t> detectRPeaks(const std::vector<int16_t> &lead)
{
    return peaksOfEnergy(smoothedSlopeEnergy({&lead}));
}

std::vector<int16_t> recordLead(const EcgRecord &record, int lead)
{
    if (lead < 2)
        return record.leads[lead];
    if (lead >= 6)
        return record.leads[lead - 4];
    std::vector<int16_t> out(record.length());
    for (std::size_t i = 0; i < out.size(); ++i) {
        int16_t leads[12] = {record.leads[0][i], record.leads[1][i]};
        EcgSynth::deriveLimbLeads(leads);
        out[i] = leads[lead];
    }
    return out;
}

const RecordBeat *EcgRecord::beatAt(int lead, int64_t n) const
{
    if (lead < 0 || lead >= 12 || n < 0 || loopEnd <= 0)
        return nullptr;
    const std::vector<RecordBeat> &beats = n < loopEnd ? firstPass[lead] : loopPass[lead];
    const int64_t r = position(n);
    const auto it = std::lower_bound(beats.begin(), beats.end(), r,
                                     [](const RecordBeat &b, int64_t v) { return b.r < v; });
    return it != beats.end() && it->r == r ? &*it : nullptr;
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

    placeLoop(&record);
    detectStreamBeats(&record);
    return record;
}

} // namespace platform::d2xx::sim
