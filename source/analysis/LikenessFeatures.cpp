#include "analysis/LikenessFeatures.h"

#include "analysis/AubioLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
    constexpr uint_t windowSize = 1024;
    constexpr uint_t hopSize = 512;
    constexpr uint_t melBands = 40;
    constexpr juce::int64 mostFrames = 1024;
    constexpr juce::int64 leastFrames = 16;
    constexpr juce::int64 shortestHop = 32;
    constexpr float audibleBelowLoudestDb = 40.0f;
    constexpr float spectrumFloor = 0.0178f;       // 35 dB below a frame's strongest bin
    // aubio's MFCCs 1 to 12 span about one unit, the descriptors 0 to 1: scaled so
    // that neither outweighs the other.
    constexpr float mfccScale = 5.0f;
    constexpr float descriptorScale = 10.0f;
    constexpr float spreadScale = 2.0f;            // MFCC spreads: noise in quiet frames moves them
    constexpr float pitchScale = 3.0f;             // per octave
    constexpr float soundBelowPeak = 0.0316f;      // -30 dB: where a sound starts and ends
    // In the units above, the least spread a feature is taken to have over a folder:
    // one that hardly varies there is not made to outweigh the rest by its noise.
    constexpr float leastFolderSpread = 0.05f;

    /** aubio's transforms come from FFTW, whose planner is not thread-safe: every
        aubio object that plans or frees a transform is made and destroyed under this lock.
    */
    std::mutex& fftwPlannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    struct AubioObjects
    {
        explicit AubioObjects (const AubioLibrary& library) : aubio (library)
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());
            transform = aubio.newFft (windowSize);
            window = aubio.newWindow (const_cast<char_t*> ("hanningz"), windowSize);
            mfcc = aubio.newMfcc (windowSize, melBands, LikenessFeatures::coefficients + 1,
                                  static_cast<uint_t> (AnalysisSignal::sampleRate));
            input = aubio.newFvec (windowSize);
            transformed = aubio.newFvec (windowSize);
            spectrum = aubio.newCvec (windowSize);
            output = aubio.newFvec (LikenessFeatures::coefficients + 1);
        }

        ~AubioObjects()
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());

            if (output != nullptr)       aubio.deleteFvec (output);
            if (spectrum != nullptr)     aubio.deleteCvec (spectrum);
            if (transformed != nullptr)  aubio.deleteFvec (transformed);
            if (input != nullptr)        aubio.deleteFvec (input);
            if (mfcc != nullptr)         aubio.deleteMfcc (mfcc);
            if (window != nullptr)       aubio.deleteFvec (window);
            if (transform != nullptr)    aubio.deleteFft (transform);
        }

        bool valid() const noexcept
        {
            return transform != nullptr && window != nullptr && mfcc != nullptr && input != nullptr
                && transformed != nullptr && spectrum != nullptr && output != nullptr;
        }

        AubioObjects (const AubioObjects&) = delete;
        AubioObjects& operator= (const AubioObjects&) = delete;

        const AubioLibrary& aubio;
        aubio_fft_t* transform = nullptr;
        fvec_t* window = nullptr;
        aubio_mfcc_t* mfcc = nullptr;
        fvec_t* input = nullptr;
        fvec_t* transformed = nullptr;
        cvec_t* spectrum = nullptr;
        fvec_t* output = nullptr;
    };

    struct Frame
    {
        float energy = 0.0f;
        std::array<float, LikenessFeatures::coefficients> mfcc {};
        float centroid = 0.0f;      // share of the band below Nyquist
        float rolloff = 0.0f;       // share of the band holding 85 % of the energy
        float flatness = 0.0f;      // 0 for a pure tone, 1 for white noise
        float pitch = 0.0f;         // the strongest bin's frequency, in octaves above 27.5 Hz
    };

    /** Where the strongest bin lies, between bins by a parabola through its neighbours:
        sounds of a kind that differ mostly in pitch (kicks, bass notes) differ here.
    */
    float strongestOctave (const cvec_t& spectrum)
    {
        uint_t strongest = 1;

        for (uint_t bin = 2; bin + 1 < spectrum.length; ++bin)
            if (spectrum.norm[bin] > spectrum.norm[strongest])
                strongest = bin;

        const auto a = static_cast<double> (spectrum.norm[strongest - 1]);
        const auto b = static_cast<double> (spectrum.norm[strongest]);
        const auto c = static_cast<double> (spectrum.norm[strongest + 1]);
        const auto curvature = a - 2.0 * b + c;
        const auto bin = strongest + (curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0);
        const auto hz = bin * AnalysisSignal::sampleRate / windowSize;
        return static_cast<float> (std::log2 (std::max (hz, 27.5) / 27.5));
    }

    Frame describe (const cvec_t& spectrum)
    {
        Frame frame;
        const auto bins = spectrum.length;
        double power = 0.0;
        double weighted = 0.0;
        double logSum = 0.0;

        for (uint_t bin = 0; bin < bins; ++bin)
        {
            const auto binPower = static_cast<double> (spectrum.norm[bin]) * spectrum.norm[bin];
            power += binPower;
            weighted += bin * binPower;
            logSum += std::log (binPower + 1.0e-20);
        }

        frame.energy = static_cast<float> (power);
        frame.pitch = strongestOctave (spectrum);

        if (power > 0.0)
        {
            frame.centroid = static_cast<float> (weighted / power / (bins - 1));
            frame.flatness = static_cast<float> (std::exp (logSum / bins) / (power / bins));
            double running = 0.0;
            uint_t bin = 0;

            for (; bin < bins && running < 0.85 * power; ++bin)
                running += static_cast<double> (spectrum.norm[bin]) * spectrum.norm[bin];

            frame.rolloff = static_cast<float> (bin) / static_cast<float> (bins);
        }

        return frame;
    }

    /** Raises every bin to a floor below the frame's strongest. The MFCCs take the
        logarithm of each band, so a band that holds nothing would otherwise weigh as
        much as one that holds the sound, and a little noise in it would change them
        as much as a different sound.
    */
    void floorSpectrum (cvec_t& spectrum)
    {
        smpl_t strongest = 0;

        for (uint_t bin = 0; bin < spectrum.length; ++bin)
            strongest = std::max (strongest, spectrum.norm[bin]);

        const auto floor = strongest * spectrumFloor;

        for (uint_t bin = 0; bin < spectrum.length; ++bin)
            spectrum.norm[bin] = std::max (spectrum.norm[bin], floor);
    }

    std::vector<Frame> describeFrames (const std::vector<float>& samples)
    {
        std::vector<Frame> frames;
        const auto* library = AubioLibrary::get();

        if (library == nullptr)
            return frames;

        AubioObjects aubio (*library);

        if (! aubio.valid())
            return frames;

        float peak = 0.0f;

        for (auto value : samples)
            peak = std::max (peak, std::abs (value));

        if (peak <= 0.0f)
            return frames;

        // At full scale whatever the sample's level, so aubio's log floor treats
        // a quiet copy of a sound like the sound.
        const auto gain = 1.0f / peak;

        // The frames start where the sound does, so a copy trimmed of its lead-in
        // is cut into the same frames (a kick's pitch falls within one frame's hop),
        // and they end with the last whole frame of sound, so a copy cut short in
        // its tail has no frame holding the click of the cut.
        const auto sounding = [peak] (float value) { return std::abs (value) >= soundBelowPeak * peak; };
        const auto onset = static_cast<size_t> (std::find_if (samples.begin(), samples.end(), sounding) - samples.begin());
        const auto end = samples.size() - static_cast<size_t> (std::find_if (samples.rbegin(), samples.rend(), sounding) - samples.rbegin());

        // Frame j holds half a window either side of onset + j hops, with nothing
        // outside the sound. A sound shorter than 16 hops is cut at shorter hops:
        // with whole hops a hi-hat of 1.9 hops had one frame and its copy with a
        // little more tail two, and the spreads of one frame (none) against two
        // set the copy far from its original. A long sample is described by
        // evenly spaced frames, as many as a 24 s one has: enough for its
        // statistics, at a fraction of the work.
        const auto span = static_cast<juce::int64> (end - onset);
        const auto hop = std::clamp<juce::int64> (span / leastFrames, shortestHop, hopSize);
        const auto frameCount = std::max<juce::int64> (1, span / hop);
        const auto stride = (frameCount + mostFrames - 1) / mostFrames;

        for (juce::int64 j = 0; j < frameCount; j += stride)
        {
            const auto first = static_cast<juce::int64> (onset) + j * hop - windowSize / 2;

            for (uint_t i = 0; i < windowSize; ++i)
            {
                const auto index = first + i;
                const auto inside = index >= static_cast<juce::int64> (onset) && index < static_cast<juce::int64> (end);
                aubio.input->data[i] = inside ? gain * samples[static_cast<size_t> (index)] * aubio.window->data[i] : 0.0f;
            }

            // Magnitudes only: the phases that aubio's vocoder would also work out go unused.
            library->fftDoComplex (aubio.transform, aubio.input, aubio.transformed);
            library->fftGetNorm (aubio.transformed, aubio.spectrum);
            auto frame = describe (*aubio.spectrum);
            floorSpectrum (*aubio.spectrum);
            library->mfccDo (aubio.mfcc, aubio.spectrum, aubio.output);

            for (int i = 0; i < LikenessFeatures::coefficients; ++i)
                frame.mfcc[static_cast<size_t> (i)] = aubio.output->data[i + 1];

            frames.push_back (frame);
        }

        return frames;
    }

    /** A weighted mean and standard deviation. */
    struct Statistics
    {
        double sum = 0.0;
        double squares = 0.0;

        void add (double value, double weight)   { sum += weight * value; squares += weight * value * value; }
        float mean (double weights) const        { return static_cast<float> (sum / weights); }

        float deviation (double weights) const
        {
            const auto average = sum / weights;
            return static_cast<float> (std::sqrt (std::max (0.0, squares / weights - average * average)));
        }
    };
}

std::vector<float> LikenessFeatures::compute (const AnalysisSignal& signal)
{
    const auto frames = describeFrames (signal.samples);
    float loudest = 0.0f;

    for (const auto& frame : frames)
        loudest = std::max (loudest, frame.energy);

    if (loudest <= 0.0f)
        return {};

    const auto audible = loudest * std::pow (10.0f, -audibleBelowLoudestDb / 10.0f);
    std::array<Statistics, coefficients> mfcc;
    Statistics centroid, rolloff, flatness, pitch;
    double count = 0.0;

    // Frames count by their amplitude: a copy with more noise or a shorter tail
    // differs from its original mostly in its quietest frames, yet the loudest
    // frames alone would let a sound's end (where a sweep is loudest) decide.
    for (const auto& frame : frames)
    {
        if (frame.energy < audible)
            continue;

        const auto weight = std::sqrt (static_cast<double> (frame.energy / loudest));

        for (size_t i = 0; i < mfcc.size(); ++i)
            mfcc[i].add (frame.mfcc[i], weight);

        centroid.add (frame.centroid, weight);
        rolloff.add (frame.rolloff, weight);
        flatness.add (frame.flatness, weight);
        pitch.add (frame.pitch, weight);
        count += weight;
    }

    std::vector<float> features;
    features.reserve (size);

    for (const auto& statistics : mfcc)
        features.push_back (mfccScale * statistics.mean (count));

    for (const auto& statistics : mfcc)
        features.push_back (spreadScale * statistics.deviation (count));

    features.push_back (descriptorScale * centroid.mean (count));
    features.push_back (descriptorScale * centroid.deviation (count));
    features.push_back (descriptorScale * rolloff.mean (count));
    features.push_back (descriptorScale * flatness.mean (count));
    features.push_back (descriptorScale * flatness.deviation (count));
    features.push_back (pitchScale * pitch.mean (count));
    return features;
}

std::vector<float> LikenessFeatures::weightsOver (const std::vector<std::vector<float>>& folder)
{
    std::array<double, size> sums {};
    std::array<double, size> squares {};
    double count = 0.0;

    for (const auto& features : folder)
    {
        if (features.size() != static_cast<size_t> (size))
            continue;

        for (size_t i = 0; i < features.size(); ++i)
        {
            sums[i] += features[i];
            squares[i] += static_cast<double> (features[i]) * features[i];
        }

        count += 1.0;
    }

    if (count < 2.0)
        return {};

    std::vector<float> weights;
    weights.reserve (size);

    for (size_t i = 0; i < sums.size(); ++i)
    {
        const auto mean = sums[i] / count;
        const auto spread = std::sqrt (std::max (0.0, squares[i] / count - mean * mean));
        weights.push_back (static_cast<float> (1.0 / std::max (spread, static_cast<double> (leastFolderSpread))));
    }

    return weights;
}

double LikenessFeatures::distance (const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& weights)
{
    if (a.size() != static_cast<size_t> (size) || b.size() != static_cast<size_t> (size))
        return std::numeric_limits<double>::infinity();

    const auto weighted = weights.size() == a.size();
    double sum = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto difference = (static_cast<double> (a[i]) - b[i]) * (weighted ? weights[i] : 1.0f);
        sum += difference * difference;
    }

    return std::sqrt (sum);
}
