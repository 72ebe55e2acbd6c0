/*
 * Estimates key and tuning from the analysis signal in a fixed order. findPeaks takes up to 96
 * windowed 8192-point frames spread over the signal and keeps local spectral maxima between 60 Hz
 * and 4 kHz. tuningCents averages the peaks' offsets from the semitone grid. pitchClassProfile
 * sums magnitudes per pitch class on the shifted grid. estimate correlates that profile with 24
 * rotated key profiles. A signal shorter than one frame gives a Result without a tonic.
 */
#include "analysis/KeyEstimator.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>

namespace
{
    constexpr int fftOrder = 13;                 // 8192 points: 2.7 Hz bins at the analysis rate
    constexpr int fftSize = 1 << fftOrder;
    constexpr double lowestHz = 60.0;
    constexpr double highestHz = 4000.0;
    constexpr int maxFrames = 96;                // spread over the sample; more adds little but time
    constexpr float peakFloor = 0.01f;           // 40 dB below a frame's loudest peak

    // Krumhansl and Kessler's probe-tone ratings, tonic first.
    constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    // Pearson correlation of the profile, read from tonic onward, with the key profile. For
    // example, tonic 7 lines G up with the key's tonic rating, and C wraps round to position 5.
    // Without variance on either side, as with a flat profile, it gives 0.
    double correlation (const std::array<double, 12>& profile, const std::array<double, 12>& keyProfile, int tonic)
    {
        double meanA = 0.0;
        double meanB = 0.0;

        for (int i = 0; i < 12; ++i)
        {
            meanA += profile[static_cast<size_t> (i)] / 12.0;
            meanB += keyProfile[static_cast<size_t> (i)] / 12.0;
        }

        double products = 0.0;
        double squaresA = 0.0;
        double squaresB = 0.0;

        for (int i = 0; i < 12; ++i)
        {
            const auto a = profile[static_cast<size_t> ((tonic + i) % 12)] - meanA;
            const auto b = keyProfile[static_cast<size_t> (i)] - meanB;
            products += a * b;
            squaresA += a * a;
            squaresB += b * b;
        }

        return squaresA > 0.0 && squaresB > 0.0 ? products / std::sqrt (squaresA * squaresB) : 0.0;
    }

    /** The fractional bin of a peak, by a parabola through the log magnitudes around it. */
    double peakBin (const std::vector<float>& magnitudes, int bin)
    {
        // The 1e-12 floor keeps the log finite for empty bins. Only a downward-bending parabola
        // (negative curvature) moves the peak; otherwise it stays on the bin.
        const auto logOf = [&magnitudes] (int index) { return std::log (std::max (1.0e-12, static_cast<double> (magnitudes[static_cast<size_t> (index)]))); };
        const auto a = logOf (bin - 1);
        const auto b = logOf (bin);
        const auto c = logOf (bin + 1);
        const auto curvature = a - 2.0 * b + c;
        return bin + (curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0);
    }
}

std::vector<KeyEstimator::Peak> KeyEstimator::findPeaks (const std::vector<float>& samples)
{
    std::vector<Peak> peaks;
    const auto frames = static_cast<int> (samples.size() / fftSize);

    if (frames == 0)
        return peaks;

    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, false);
    // JUCE's frequency-only transform needs twice the FFT size as working space.
    std::vector<float> buffer (2 * fftSize);
    // At 22050 Hz a bin is about 2.69 Hz, so this gives bins 22 to 1486. Both neighbours of every
    // bin read below lie inside the spectrum.
    const auto lowBin = static_cast<int> (lowestHz * fftSize / AnalysisSignal::sampleRate);
    const auto highBin = static_cast<int> (highestHz * fftSize / AnalysisSignal::sampleRate);
    const auto used = std::min (frames, maxFrames);

    for (int index = 0; index < used; ++index)
    {
        // Picks evenly spaced frames. With 200 frames and 96 used, index 1 takes frame 2 and index
        // 95 takes frame 197.
        const auto frame = static_cast<long> (index) * frames / used;
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::copy_n (samples.begin() + frame * fftSize, fftSize, buffer.begin());
        window.multiplyWithWindowingTable (buffer.data(), fftSize);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);

        const auto loudest = *std::max_element (buffer.begin() + lowBin, buffer.begin() + highBin + 1);

        // A silent frame adds no peaks, and its relative floor would be zero.
        if (loudest <= 0.0f)
            continue;

        for (int bin = lowBin; bin <= highBin; ++bin)
        {
            const auto magnitude = buffer[static_cast<size_t> (bin)];

            // Weaker peaks are mostly the window's sidelobes and noise.
            if (magnitude < peakFloor * loudest
                || magnitude <= buffer[static_cast<size_t> (bin - 1)]
                || magnitude < buffer[static_cast<size_t> (bin + 1)])
                continue;

            // The fractional bin times the bin width. For example, bin 164 gives about 441.4 Hz.
            peaks.push_back ({ peakBin (buffer, bin) * AnalysisSignal::sampleRate / fftSize, magnitude });
        }
    }

    return peaks;
}

double KeyEstimator::tuningCents (const std::vector<Peak>& peaks)
{
    std::complex<double> sum;

    for (const auto& peak : peaks)
    {
        const auto cents = 1200.0 * std::log2 (peak.hz / 440.0);
        // The offset from the nearest semitone, from -50 to +50 cents. For example, 445 Hz is
        // about +19.6.
        const auto deviation = cents - 100.0 * std::round (cents / 100.0);
        // A semitone maps to one full turn, so offsets of +49 and -49 average near ±50 rather than
        // 0.
        sum += std::polar (peak.magnitude, juce::MathConstants<double>::twoPi * deviation / 100.0);
    }

    // Without peaks, or with offsets that cancel, the sum is zero and the tuning is 0.
    return std::abs (sum) > 0.0 ? std::arg (sum) / juce::MathConstants<double>::twoPi * 100.0 : 0.0;
}

std::array<double, 12> KeyEstimator::pitchClassProfile (const std::vector<Peak>& peaks, double tuning)
{
    std::array<double, 12> profile {};

    for (const auto& peak : peaks)
    {
        // Subtracting the tuning moves the grid. A 445 Hz peak with tuning 19.6 lands on 69.0,
        // class 9.
        const auto midiNote = 69.0 + 12.0 * std::log2 (peak.hz / 440.0) - tuning / 100.0;
        // The double modulo keeps negative note numbers within 0 to 11.
        const auto pitchClass = (static_cast<int> (std::lround (midiNote)) % 12 + 12) % 12;
        profile[static_cast<size_t> (pitchClass)] += peak.magnitude;
    }

    return profile;
}

KeyEstimator::Result KeyEstimator::estimate (const AnalysisSignal& signal)
{
    Result result;
    const auto peaks = findPeaks (signal.samples);

    if (peaks.empty())
        return result;

    result.tuningCents = tuningCents (peaks);
    const auto profile = pitchClassProfile (peaks, result.tuningCents);

    // Starts below any correlation (at least -1), so the first key always takes the lead. Ties
    // keep the earlier key.
    double best = -2.0;
    double runnerUp = -2.0;
    int bestKey = 0;

    for (int key = 0; key < 24; ++key)
    {
        // Keys 0 to 11 are major on tonic key; keys 12 to 23 are minor on key minus 12.
        const auto score = correlation (profile, key < 12 ? majorProfile : minorProfile, key % 12);

        if (score > best)
        {
            runnerUp = best;
            best = score;
            bestKey = key;
        }
        else if (score > runnerUp)
        {
            runnerUp = score;
        }
    }

    // Without any positive match the result has no tonic, though its tuning stays set.
    if (best <= 0.0)
        return result;

    result.tonic = bestKey % 12;
    result.minor = bestKey >= 12;
    // A clear key both matches its profile well and leaves its nearest rival behind.
    result.confidence = std::clamp (best * (best - runnerUp) * 5.0, 0.0, 1.0);
    return result;
}
