#pragma once

#include "platform/d2xx/sim/wfdb_record.h"

#include <cstdint>
#include <deque>
#include <memory>

// The simulated patient: a resting 12-lead ECG at 1200 samples per second in device counts
// (256 per mV), one instant at a time. P, QRS and T waves are sums of Gaussians with
// physiological timing (PR about 160 ms, QRS about 95 ms, QT following the rate) and per-lead
// amplitudes that give the usual R-wave progression from V1 to V6. I, II and V1 to V6 are
// produced; III, aVR, aVL and aVF are derived from I and II exactly as the device computes them:
//   III = II - I,  aVR = -(I + II) / 2,  aVL = I - II / 2,  aVF = II - I / 2
// (sums in 32 bits, division truncating toward zero). Noise that the device's filters remove is
// added to I, II and V1 to V6 before the derivation: mains hum (mains filter off), muscle noise
// (muscle filter off), baseline wander (high-pass filter off); a little amplifier noise is always
// there. Instead of synthesising, the source can replay a recorded ECG (looping on beat
// boundaries, see EcgRecord); its beats are then those the detector finds on the beat lead.
namespace platform::d2xx::sim {

inline constexpr int SimSampleRate = 1200;

class EcgSynth
{
public:
    explicit EcgSynth(uint32_t seed = 1);

    /// Heart rate for the beats still to come, 20 to 250 beats per minute.
    void setHeartRate(int bpm);
    /// Respiratory sinus arrhythmia: the R-R interval swings by about 5 % over a 4 s breath.
    void setRespiratoryVariability(bool on);
    void setNoise(bool hum, int mainsHz, bool muscle, bool wander);
    /// Replays record (looping) instead of synthesising; nullptr returns to synthesis. The
    /// replay's beat train starts here: its first beat reports no interval.
    void setRecord(std::shared_ptr<const EcgRecord> record);
    /// Lead (ring order 0..11) of the beat detector. A replay reports the beats of that lead;
    /// synthesised beats are the same on every lead.
    void setBeatLead(int lead);

    /// The next instant: 12 leads in ring order (I, II, III, aVR, aVL, aVF, V1..V6). Returns the
    /// R-R interval in samples when the device's beat detector reports a beat at this instant
    /// (100 ms after the R peak), else 0.
    int next(int16_t leads[12]);
    /// Skips n instants without computing them (the beat schedule moves on).
    void skip(int64_t n);

    int64_t sampleIndex() const { return m_n; }

    /// Derives the four limb leads from I and II (slots 0 and 1) into slots 2 to 5.
    static void deriveLimbLeads(int16_t leads[12]);

private:
    struct Beat
    {
        int64_t r; // sample of the R peak
        int interval; // samples since the previous R peak, 0 for the first
        double qtScale;
    };
    void scheduleBeats();
    void synthesise(double independent[8]);
    int beatReport();

    int64_t m_n = 0;
    int m_heartRate = 72;
    bool m_variability = false;
    bool m_hum = false, m_muscle = false, m_wander = false;
    int m_mainsHz = 60;
    std::deque<Beat> m_beats;
    int64_t m_lastScheduledR = -1;
    uint64_t m_rng;
    double m_lastWhite[8] = {};
    double m_phase[8];
    std::shared_ptr<const EcgRecord> m_record;
    int m_beatLead = 1;
    int64_t m_trainStart = 0; // first instant of the replay's unbroken stream
};

} // namespace platform::d2xx::sim
