#include "platform/d2xx/sim/ecg_synth.h"

#include <algorithm>
#include <cmath>

namespace platform::d2xx::sim {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double CountsPerMv = 256.0;

enum Wave { P, Q, R, S, T, WaveCount };

// Wave amplitudes in mV for I, II, V1..V6: small r and deep S in V1, transition about V3,
// tallest R in V4 and V5.
constexpr double Amplitude[8][WaveCount] = {
    {0.08, -0.04, 0.65, -0.10, 0.20}, // I
    {0.13, -0.06, 1.05, -0.18, 0.30}, // II
    {0.05, 0.00, 0.22, -0.85, 0.06}, // V1
    {0.07, 0.00, 0.45, -1.25, 0.45}, // V2
    {0.07, 0.00, 0.85, -0.85, 0.45}, // V3
    {0.07, -0.05, 1.35, -0.45, 0.40}, // V4
    {0.07, -0.07, 1.25, -0.22, 0.32}, // V5
    {0.06, -0.07, 0.95, -0.10, 0.25}, // V6
};

// Centre and widths (seconds, left and right of the centre) relative to the R peak; the T wave's
// are multiplied by sqrt(R-R in seconds), so QT follows the rate.
struct Timing
{
    double centre, left, right;
};
constexpr Timing WaveTiming[WaveCount] = {
    {-0.165, 0.024, 0.024}, // P: PR about 160 ms
    {-0.028, 0.009, 0.009}, // Q
    {0.000, 0.0105, 0.0105}, // R
    {0.030, 0.010, 0.010}, // S: QRS about 95 ms
    {0.275, 0.060, 0.040}, // T: QT about 410 ms at 60 per minute
};

// Noise amplitudes in mV for I, II, V1..V6.
constexpr double HumMv[8] = {0.10, 0.14, 0.08, 0.09, 0.10, 0.11, 0.10, 0.09};
constexpr double MuscleMv = 0.03; // rms
constexpr double WanderMv[8] = {0.12, 0.16, 0.10, 0.12, 0.14, 0.14, 0.12, 0.10};
constexpr double AmplifierCounts = 1.0; // rms

constexpr double Before = 0.30; // seconds of a beat before its R peak (P wave)
constexpr double After = 0.60; // and after it (T wave at slow rates)

} // namespace

EcgSynth::EcgSynth(uint32_t seed)
    : m_rng(0x9E3779B97F4A7C15ULL ^ seed)
{
    for (int k = 0; k < 8; ++k)
        m_phase[k] = 0.7 * k;
    scheduleBeats();
}

void EcgSynth::setHeartRate(int bpm)
{
    m_heartRate = std::clamp(bpm, 20, 250);
}

void EcgSynth::setRespiratoryVariability(bool on)
{
    m_variability = on;
}

void EcgSynth::setNoise(bool hum, int mainsHz, bool muscle, bool wander)
{
    m_hum = hum;
    m_mainsHz = mainsHz == 50 ? 50 : 60;
    m_muscle = muscle;
    m_wander = wander;
}

void EcgSynth::setRecord(std::shared_ptr<const EcgRecord> record)
{
    m_record = record && record->length() > 0 ? std::move(record) : nullptr;
    m_trainStart = m_n;
}

void EcgSynth::setBeatLead(int lead)
{
    if (lead >= 0 && lead < 12)
        m_beatLead = lead;
}

void EcgSynth::scheduleBeats()
{
    // Beats are planned half a second ahead so that the P wave of the next one is there in time.
    while (m_lastScheduledR < m_n + int64_t(Before * SimSampleRate) + 1) {
        double rr = 60.0 / m_heartRate;
        if (m_variability && m_lastScheduledR >= 0)
            rr *= 1.0 + 0.05 * std::sin(2 * Pi * double(m_lastScheduledR) / SimSampleRate / 4.0);
        const int interval = std::max(1, int(std::lround(rr * SimSampleRate)));
        const int64_t r = m_lastScheduledR < 0 ? m_n + int64_t(0.4 * SimSampleRate)
                                               : m_lastScheduledR + interval;
        m_beats.push_back({r, m_lastScheduledR < 0 ? 0 : interval, std::sqrt(rr)});
        m_lastScheduledR = r;
    }
    while (!m_beats.empty()
           && m_beats.front().r + int64_t(After * SimSampleRate) + BeatReportDelay < m_n)
        m_beats.pop_front();
}

void EcgSynth::synthesise(double independent[8])
{
    double shape[WaveCount] = {};
    for (const Beat &beat : m_beats) {
        const double t = double(m_n - beat.r) / SimSampleRate;
        if (t < -Before || t > After * beat.qtScale + 0.1)
            continue;
        for (int w = 0; w < WaveCount; ++w) {
            const double scale = w == T ? beat.qtScale : 1.0;
            const double d = t - WaveTiming[w].centre * scale;
            const double sigma = (d < 0 ? WaveTiming[w].left : WaveTiming[w].right) * scale;
            const double z = d / sigma;
            if (z > -5 && z < 5)
                shape[w] += std::exp(-0.5 * z * z);
        }
    }
    for (int k = 0; k < 8; ++k) {
        double mv = 0;
        for (int w = 0; w < WaveCount; ++w)
            mv += Amplitude[k][w] * shape[w];
        independent[k] = mv * CountsPerMv;
    }
}

int EcgSynth::beatReport()
{
    if (m_record) {
        // Only an interval whose both peaks were streamed is reported: none for the first beat
        // of the replay, nor for the first after a gap.
        const int64_t r = m_n - BeatReportDelay;
        if (r < m_trainStart)
            return 0;
        const RecordBeat *beat = m_record->beatAt(m_beatLead, r);
        if (!beat || beat->interval <= 0 || r - beat->interval < m_trainStart)
            return 0;
        return beat->interval;
    }
    for (const Beat &beat : m_beats)
        if (beat.interval > 0 && beat.r + BeatReportDelay == m_n)
            return beat.interval;
    return 0;
}

int EcgSynth::next(int16_t leads[12])
{
    scheduleBeats();
    double independent[8];
    if (m_record) {
        const std::size_t at = std::size_t(m_record->position(m_n));
        for (int k = 0; k < 8; ++k)
            independent[k] = m_record->leads[k][at];
    } else {
        synthesise(independent);
    }

    const double t = double(m_n) / SimSampleRate;
    auto uniform = [this] {
        // xorshift64*: cheap and deterministic for a given seed
        m_rng ^= m_rng >> 12;
        m_rng ^= m_rng << 25;
        m_rng ^= m_rng >> 27;
        return double((m_rng * 0x2545F4914F6CDD1DULL) >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    };
    auto gaussian = [&] { return (uniform() + uniform() + uniform() + uniform()) * 1.7320508; };
    const double hum = m_hum ? std::sin(2 * Pi * m_mainsHz * t) : 0.0;
    for (int k = 0; k < 8; ++k) {
        double v = independent[k] + AmplifierCounts * gaussian();
        if (m_hum)
            v += HumMv[k] * CountsPerMv * hum;
        if (m_muscle) {
            // Differenced white noise: most of its power lies above 100 Hz, like tremor.
            const double white = gaussian();
            v += MuscleMv * CountsPerMv * 0.7071 * (white - m_lastWhite[k]);
            m_lastWhite[k] = white;
        }
        if (m_wander)
            v += WanderMv[k] * CountsPerMv
                * (0.7 * std::sin(2 * Pi * 0.25 * t + m_phase[k])
                   + 0.3 * std::sin(2 * Pi * 0.07 * t + 2 * m_phase[k]));
        const int16_t value = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        leads[k < 2 ? k : k + 4] = value;
    }
    deriveLimbLeads(leads);
    const int report = beatReport();
    ++m_n;
    return report;
}

void EcgSynth::skip(int64_t n)
{
    if (n <= 0)
        return;
    m_n += n;
    // The beat train starts afresh here; its first beat reports no interval.
    if (m_record) {
        m_trainStart = m_n;
        return;
    }
    m_beats.clear();
    m_lastScheduledR = -1;
    scheduleBeats();
}

void EcgSynth::deriveLimbLeads(int16_t leads[12])
{
    const int32_t i = leads[0];
    const int32_t ii = leads[1];
    leads[2] = int16_t(ii - i);
    leads[3] = int16_t(-(i + ii) / 2);
    leads[4] = int16_t(i - ii / 2);
    leads[5] = int16_t(ii - i / 2);
}

} // namespace platform::d2xx::sim
