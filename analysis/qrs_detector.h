#pragma once

#include <QString>

#include <cstdint>

// The QRS band-pass filter and the R-wave detector, shared by the heart-rate-variability
// analysis (a recording block) and the automatic measurement (a 13440-sample capture lead).
// Samples in the recording's units (signed 16-bit counts held as doubles).

/// Samples per second whose filter coefficients are known: 1200, 600 and 300.
bool BandPassQrsRateKnown(int rate);

/// A second-order resonator around 15.5 Hz with zeros at 0 Hz and at half the rate, over count
/// samples of in into out (in and out may not overlap). Only 1200, 600 and 300 samples per
/// second have coefficients: another rate writes nothing to out and returns false with the
/// reason in error.
[[nodiscard]] bool BandPassQrs(const double in[], double out[], int count, int rate,
                               QString *error = nullptr);

/// R waves of filtered (the output of BandPassQrs) from index first: a threshold on the
/// absolute value (32.051 at the start, half of a sample that more than doubles a beat's first
/// peak within its window of 0.22 s, 38.461 after every 3 s without a beat) with a refractory
/// window of 0.22 s. The scan stops trunc(0.22 x rate) + 2 samples before count. Stores at most
/// capacity positions (ascending sample indices) in peaks and returns how many it stored; the
/// scan ends when the table is full.
int DetectRPeaks(const double filtered[], int count, int first, int32_t peaks[], int capacity,
                 int rate);
