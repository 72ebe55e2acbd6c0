#include "analysis/TempoEstimator.h"

#include <qm-dsp/dsp/onsets/DetectionFunction.h>
#include <qm-dsp/dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <numeric>

namespace
{
    constexpr double framesPerSecond = AnalysisSignal::sampleRate / TempoEstimator::hopSize;

    // The tracker's first outputs come from a window that is still filling.
    constexpr size_t settlingHops = 2;

    int countOnsets (const std::vector<double>& onsetStrength)
    {
        if (onsetStrength.empty())
            return 0;

        const auto peak = *std::max_element (onsetStrength.begin(), onsetStrength.end());

        if (peak <= 0.0)
            return 0;

        // A hit is a local maximum that stands out from its neighbourhood (the local
        // mean) and from the loudest hit; the 50 ms it must lead its neighbours by
        // keeps one hit's ragged onset from counting twice.
        constexpr int neighbourhood = 16;
        constexpr int dominance = 4;
        const auto size = static_cast<int> (onsetStrength.size());
        int onsets = 0;

        for (int i = 0; i < size; ++i)
        {
            const auto value = onsetStrength[static_cast<size_t> (i)];

            if (value < 0.1 * peak)
                continue;

            bool isMaximum = true;
            double sum = 0.0;
            int count = 0;

            for (int j = std::max (0, i - neighbourhood); j < std::min (size, i + neighbourhood + 1); ++j)
            {
                const auto other = onsetStrength[static_cast<size_t> (j)];
                sum += other;
                ++count;

                if (std::abs (j - i) <= dominance && (other > value || (other == value && j < i)))
                    isMaximum = false;
            }

            if (isMaximum && value > 1.5 * sum / count)
                ++onsets;
        }

        return onsets;
    }

    std::vector<float> repeatedToLength (const std::vector<float>& samples, double seconds)
    {
        const auto wanted = static_cast<size_t> (seconds * AnalysisSignal::sampleRate);
        std::vector<float> repeated;
        repeated.reserve (wanted + samples.size());

        while (repeated.size() < wanted)
            repeated.insert (repeated.end(), samples.begin(), samples.end());

        return repeated;
    }

    /** The onset strength's autocorrelation, per overlapping hop so long lags are not
        penalised for overlapping less.
    */
    class Periodicity
    {
    public:
        explicit Periodicity (const std::vector<double>& strength) : values (strength)
        {
            if (values.empty())
                return;

            const auto mean = std::accumulate (values.begin(), values.end(), 0.0) / static_cast<double> (values.size());

            for (auto& value : values)
                value -= mean;
        }

        double at (int lag) const
        {
            const auto size = static_cast<int> (values.size());

            if (lag < 0 || lag >= size)
                return 0.0;

            double sum = 0.0;

            for (int i = 0; i + lag < size; ++i)
                sum += values[static_cast<size_t> (i)] * values[static_cast<size_t> (i + lag)];

            return sum / (size - lag);
        }

        /** The lag, with a fraction, of the strongest peak between two lags. */
        double peakBetween (int low, int high) const
        {
            auto best = std::max (1, low);
            auto bestValue = at (best);

            for (int lag = best + 1; lag <= high; ++lag)
                if (const auto value = at (lag); value > bestValue)
                    best = lag, bestValue = value;

            const auto before = at (best - 1);
            const auto after = at (best + 1);
            const auto curvature = before - 2.0 * bestValue + after;
            return best + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
        }

        int length() const   { return static_cast<int> (values.size()); }

        /** The mean strength on a grid of beats: at each, the strongest of three hops. */
        double onGrid (double period, double phase) const
        {
            double sum = 0.0;
            int count = 0;

            for (auto position = phase; position + 1.0 < length(); position += period)
            {
                const auto centre = static_cast<int> (std::lround (position));
                auto strongest = values[static_cast<size_t> (centre)];

                for (auto neighbour : { centre - 1, centre + 1 })
                    if (neighbour >= 0 && neighbour < length())
                        strongest = std::max (strongest, values[static_cast<size_t> (neighbour)]);

                sum += strongest;
                ++count;
            }

            return count > 0 ? sum / count : 0.0;
        }

    private:
        std::vector<double> values;
    };

    /** The beat period to a small fraction of a hop: the tracker's period is whole
        hops, and its beats follow it. Each step looks for the autocorrelation's peak
        near twice as many beats as the last, where a hop's error is spread over
        twice as many beats.
    */
    double refinedPeriod (const Periodicity& periodicity, double period)
    {
        for (int beats = 1; (beats + 0.25) * period < 0.6 * periodicity.length(); beats *= 2)
        {
            const auto centre = beats * period;
            const auto peak = periodicity.peakBetween (static_cast<int> (std::floor (centre - period / 4.0)),
                                                       static_cast<int> (std::ceil (centre + period / 4.0)));
            period = peak / beats;
        }

        return period;
    }

    /** The tracker, with its preference for tempos near 120, takes fast material for
        half its tempo. When the half-way points between its beats carry a good share
        of the beats' strength (a backbeat, not an off-beat), the beat is the half period.
    */
    double withBeatBetweenBeats (const Periodicity& periodicity, double period)
    {
        constexpr double slowestDoubled = 100.0;    // BPM: doubling stays below 200
        constexpr double backbeatShare = 0.3;   // an off-beat hi-hat measured under 0.1, a backbeat 0.5

        if (60.0 * framesPerSecond / period >= slowestDoubled)
            return period;

        double beatPhase = 0.0;
        double onBeats = -1.0;

        for (double phase = 0.0; phase < period; phase += 1.0)
            if (const auto strength = periodicity.onGrid (period, phase); strength > onBeats)
                onBeats = strength, beatPhase = phase;

        const auto between = periodicity.onGrid (period, beatPhase + period / 2.0);
        return onBeats > 0.0 && between >= backbeatShare * onBeats ? period / 2.0 : period;
    }

    double medianSpacing (const std::vector<double>& beats)
    {
        std::vector<double> spacing;

        for (size_t i = 1; i < beats.size(); ++i)
            spacing.push_back (beats[i] - beats[i - 1]);

        if (spacing.empty())
            return 0.0;

        std::nth_element (spacing.begin(), spacing.begin() + static_cast<long> (spacing.size() / 2), spacing.end());
        return spacing[spacing.size() / 2];
    }

    /** Loops are cut to whole bars (or at least beats): a tempo that makes the length
        exactly so, and lies closer to the estimate than its fit can tell apart, is the tempo.
    */
    double snappedToLength (double bpm, double seconds)
    {
        constexpr double longestSnappedSeconds = 64.0;
        constexpr double barTolerance = 0.004;     // relative to the tempo
        constexpr double beatTolerance = 0.0015;

        if (seconds > longestSnappedSeconds)
            return bpm;

        for (const auto& [beatsPerUnit, tolerance] : { std::pair { 4.0, barTolerance }, std::pair { 1.0, beatTolerance } })
        {
            const auto units = std::round (bpm * seconds / (60.0 * beatsPerUnit));

            if (units < 1.0)
                continue;

            const auto snapped = units * beatsPerUnit * 60.0 / seconds;

            if (std::abs (snapped - bpm) <= tolerance * bpm)
                return snapped;
        }

        return bpm;
    }
}

std::vector<double> TempoEstimator::onsetFunction (const std::vector<float>& samples)
{
    DFConfig config {};
    config.stepSize = hopSize;
    config.frameLength = frameSize;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3.0;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1.0;
    config.whiteningFloor = -1.0;

    DetectionFunction detection (config);
    std::vector<double> frame (frameSize);
    std::vector<double> strength;
    strength.reserve (samples.size() / hopSize + 1);

    for (size_t start = 0; start < samples.size(); start += hopSize)
    {
        const auto available = std::min (static_cast<size_t> (frameSize), samples.size() - start);
        std::copy (samples.begin() + static_cast<long> (start), samples.begin() + static_cast<long> (start + available), frame.begin());
        std::fill (frame.begin() + static_cast<long> (available), frame.end(), 0.0);
        strength.push_back (detection.processTimeDomain (frame.data()));
    }

    return strength;
}

TempoEstimator::Result TempoEstimator::estimate (const AnalysisSignal& signal, double seconds)
{
    Result result;
    auto strength = onsetFunction (signal.samples);
    result.onsets = countOnsets (strength);
    result.isOneShot = seconds < shortestLoopSeconds || result.onsets < fewestLoopOnsets;

    if (result.isOneShot)
        return result;

    if (signal.seconds() < shortestTrackedSeconds)
        strength = onsetFunction (repeatedToLength (signal.samples, shortestTrackedSeconds));

    if (strength.size() <= settlingHops + 1)
        return result;

    const std::vector<double> settled (strength.begin() + settlingHops, strength.end());

    // The tracker writes its beat period into the vector without sizing it.
    std::vector<double> beatPeriod (settled.size(), 0.0);
    std::vector<double> tempi;
    std::vector<double> beats;
    TempoTrackV2 tracker (static_cast<float> (AnalysisSignal::sampleRate), hopSize);
    tracker.calculateBeatPeriod (settled, beatPeriod, tempi);
    tracker.calculateBeats (settled, beatPeriod, beats);

    const auto trackedPeriod = medianSpacing (beats);

    if (trackedPeriod <= 0.0)
        return result;

    const Periodicity periodicity (settled);
    const auto period = withBeatBetweenBeats (periodicity, refinedPeriod (periodicity, trackedPeriod));
    const auto beatsSpanned = std::floor (0.6 * periodicity.length() / period);
    const auto zeroLag = periodicity.at (0);

    result.bpm = snappedToLength (60.0 * framesPerSecond / period, seconds);
    // How much of the onsets' energy recurs a whole number of beats later.
    result.confidence = zeroLag > 0.0 ? std::clamp (periodicity.at (static_cast<int> (std::lround (beatsSpanned * period))) / zeroLag, 0.0, 1.0)
                                      : 0.0;
    return result;
}
