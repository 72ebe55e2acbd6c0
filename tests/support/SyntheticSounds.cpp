/*
 * Builds reproducible test audio at rate frames per second: drum loops, chord progressions, sine
 * tones and level steps, single instrument-like sounds, and a trimmed, quieter, noisier copy of a
 * sound. Small generators either make one mono hit or add decaying harmonic tones to a sample
 * array. addHit and addNoise mix these into a buffer, and monoToStereo copies a mono result to two
 * channels. Random parts come from seeded generators, so a seed and an unchanged order of draws
 * give identical samples.
 */
#include "support/SyntheticSounds.h"

#include <cmath>
#include <complex>

namespace synthetic
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Converts decibels to a linear gain: -6 dB gives about 0.501 and -60 dB gives 0.001.
    float gainFor (double dbfs)     { return static_cast<float> (std::pow (10.0, dbfs / 20.0)); }

    // The pitch glides from startHz towards endHz with a 40 ms time constant; with the defaults it
    // stands at 45 + 75/e ≈ 72.6 Hz after 40 ms. Phase is summed frame by frame because the
    // frequency keeps changing. The amplitude starts at 0.9 and falls by 1/e every decay seconds.
    std::vector<float> kickHit (double lengthSeconds = 0.35, double startHz = 120.0, double endHz = 45.0, double decay = 0.12)
    {
        std::vector<float> hit (static_cast<size_t> (lengthSeconds * rate));
        double phase = 0.0;

        for (size_t i = 0; i < hit.size(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            phase += twoPi * (endHz + (startHz - endHz) * std::exp (-t / 0.04)) / rate;
            hit[i] = static_cast<float> (0.9 * std::exp (-t / decay) * std::sin (phase));
        }

        return hit;
    }

    // Noise falling with a 70 ms time constant, plus a sine at toneHz falling with 90 ms; each
    // frame takes one draw from the caller's generator.
    std::vector<float> snareHit (juce::Random& random, double lengthSeconds = 0.25, double toneHz = 180.0)
    {
        std::vector<float> hit (static_cast<size_t> (lengthSeconds * rate));

        for (size_t i = 0; i < hit.size(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            hit[i] = static_cast<float> (0.5 * std::exp (-t / 0.07) * noise
                                         + 0.4 * std::exp (-t / 0.09) * std::sin (twoPi * toneHz * t));
        }

        return hit;
    }

    std::vector<float> hatHit (juce::Random& random, double lengthSeconds = 0.06, double decay = 0.015)
    {
        std::vector<float> hit (static_cast<size_t> (lengthSeconds * rate));
        float previous = 0.0f;

        for (size_t i = 0; i < hit.size(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            // A first difference of white noise: most of its energy is high.
            hit[i] = static_cast<float> (0.3 * std::exp (-t / decay)) * (noise - previous);
            previous = noise;
        }

        return hit;
    }

    // The same hit goes into every channel, scaled by gain; frames before the buffer's start or
    // past its end are dropped, so a hit near the end is cut short.
    void addHit (juce::AudioBuffer<float>& audio, const std::vector<float>& hit, double atSecond, float gain = 1.0f)
    {
        const auto start = static_cast<juce::int64> (std::llround (atSecond * rate));

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            auto* data = audio.getWritePointer (channel);

            for (size_t i = 0; i < hit.size(); ++i)
            {
                const auto frame = start + static_cast<juce::int64> (i);

                if (frame >= 0 && frame < audio.getNumSamples())
                    data[frame] += gain * hit[i];
            }
        }
    }

    void addNoise (juce::AudioBuffer<float>& audio, float rms, juce::Random& random)
    {
        // Uniform noise of this peak has the given RMS.
        const auto peak = rms * std::sqrt (3.0f);

        // Each sample gets its own draw, so the channels carry different noise; for example, rms
        // 0.001 gives a peak of about 0.00173.
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.getWritePointer (channel)[i] += peak * (random.nextFloat() * 2.0f - 1.0f);
    }

    // MIDI note 69 is 440 Hz and each semitone is a factor of 2^(1/12): note 60 gives about 261.6
    // Hz, and 100 cents of detune equal one semitone.
    double pitchHz (double midiNote, double detuneCents = 0.0)
    {
        return 440.0 * std::pow (2.0, (midiNote - 69.0 + detuneCents / 100.0) / 12.0);
    }

    /** A tone of decaying harmonics, as a plucked or bowed string gives. Each harmonic
        turns by a fixed step per frame: far quicker than a sine per harmonic and frame,
        which made the long test signals slow to build.
    */
    void addTone (float* data, int frames, double startSecond, double seconds, double hz, float gain,
                  int harmonics = 8, double decay = 3.0)
    {
        const auto start = static_cast<int> (startSecond * rate);
        const auto count = std::min (frames - start, static_cast<int> (seconds * rate));
        const auto attack = 0.01 * rate;
        const auto release = 0.05 * rate;
        std::vector<std::complex<double>> phasors;
        std::vector<std::complex<double>> steps;

        // Harmonics stop below 0.45 × rate, short of half the rate; at a rate of 48000, a 5000 Hz
        // tone keeps four of them.
        for (int h = 1; h <= harmonics && h * hz < 0.45 * rate; ++h)
        {
            // Harmonic h starts as i/h, whose real part is 0 and then follows -sin of its phase,
            // so each harmonic has amplitude 1/h and the tone starts from zero.
            phasors.emplace_back (0.0, 1.0 / h);
            steps.push_back (std::polar (1.0, twoPi * h * hz / rate));
        }

        const auto decayStep = std::exp (-1.0 / (decay * rate));
        auto decayed = 1.0;

        for (int i = 0; i < count; ++i)
        {
            // Linear ramps over the first 10 ms and the last 50 ms bring both ends to zero; in
            // between, only the decay applies.
            const auto envelope = decayed * std::min (1.0, i / attack) * std::min (1.0, (count - i) / release);
            double value = 0.0;

            for (size_t h = 0; h < phasors.size(); ++h)
            {
                value += phasors[h].real();
                phasors[h] *= steps[h];
            }

            decayed *= decayStep;
            data[start + i] += static_cast<float> (gain * envelope * value);
        }
    }

    juce::AudioBuffer<float> monoToStereo (const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> audio (2, static_cast<int> (samples.size()));

        for (int channel = 0; channel < 2; ++channel)
            std::copy (samples.begin(), samples.end(), audio.getWritePointer (channel));

        return audio;
    }
}

juce::int64 framesForBars (double bpm, int bars)
{
    // Four beats per bar: two bars at 120 bpm are 4 seconds, so 4 × rate frames, rounded.
    return std::llround (bars * 4.0 * 60.0 / bpm * rate);
}

juce::AudioBuffer<float> drumLoop (double bpm, juce::int64 frames, const LoopStyle& style)
{
    juce::AudioBuffer<float> audio (2, static_cast<int> (frames));
    audio.clear();
    // The snare, the hat and the noise draw from this generator in that order, so a style's seed
    // fixes the whole loop.
    juce::Random random (style.seed);
    const auto kick = kickHit();
    const auto snare = snareHit (random);
    const auto hat = hatHit (random);
    const auto secondsPerBeat = 60.0 / bpm;
    const auto seconds = static_cast<double> (frames) / rate;

    // Even beats take the kick and odd beats the snare. Each beat also gets a hat on it and a
    // quieter one swing beats later: at 120 bpm with swing 0.5, hats fall every 0.25 s.
    for (int beat = 0; beat * secondsPerBeat < seconds; ++beat)
    {
        const auto at = beat * secondsPerBeat;
        addHit (audio, beat % 2 == 0 ? kick : snare, at);
        addHit (audio, hat, at, 1.0f);
        addHit (audio, hat, at + style.swing * secondsPerBeat, 0.6f);
    }

    if (style.noiseLevel > 0.0f)
        addNoise (audio, style.noiseLevel, random);

    return audio;
}

juce::AudioBuffer<float> chordProgression (int tonic, bool minor, double seconds, double detuneCents)
{
    // Chords as semitones above the key's tonic: I IV V I, or i iv V i with the
    // raised leading tone that makes a minor key's dominant.
    const std::vector<std::vector<int>> majorChords { { 0, 4, 7 }, { 5, 9, 12 }, { 7, 11, 14 }, { 0, 4, 7 } };
    const std::vector<std::vector<int>> minorChords { { 0, 3, 7 }, { 5, 8, 12 }, { 7, 11, 14 }, { 0, 3, 7 } };
    const auto& chords = minor ? minorChords : majorChords;
    constexpr double chordSeconds = 2.0;

    const auto frames = static_cast<int> (seconds * rate);
    std::vector<float> samples (static_cast<size_t> (frames), 0.0f);
    // Tonic 0 is MIDI note 60; with tonic 9 in minor, the first chord is notes 69, 72 and 76, the
    // first of them at 440 Hz.
    const auto tonicNote = 60 + tonic;   // the chords sit around middle C

    for (int index = 0; index * chordSeconds < seconds; ++index)
    {
        const auto& chord = chords[static_cast<size_t> (index) % chords.size()];
        const auto start = index * chordSeconds;

        addTone (samples.data(), frames, start, chordSeconds, pitchHz (tonicNote - 24 + chord[0], detuneCents), 0.25f);

        for (auto interval : chord)
            addTone (samples.data(), frames, start, chordSeconds, pitchHz (tonicNote + interval, detuneCents), 0.15f);
    }

    return monoToStereo (samples);
}

juce::AudioBuffer<float> sine (double dbfs, double seconds, int channels, double frequency)
{
    juce::AudioBuffer<float> audio (channels, static_cast<int> (std::llround (seconds * rate)));
    const auto gain = gainFor (dbfs);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto value = gain * static_cast<float> (std::sin (twoPi * frequency * i / rate));

        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, i, value);
    }

    return audio;
}

juce::AudioBuffer<float> sineSegments (const std::vector<std::pair<double, double>>& segments)
{
    juce::int64 total = 0;

    // Each segment's length is rounded on its own, as sine rounds it, so the buffer's total
    // matches the parts copied in.
    for (const auto& segment : segments)
        total += std::llround (segment.second * rate);

    juce::AudioBuffer<float> audio (2, static_cast<int> (total));
    int position = 0;

    for (const auto& [dbfs, seconds] : segments)
    {
        const auto part = sine (dbfs, seconds);

        for (int channel = 0; channel < 2; ++channel)
            audio.copyFrom (channel, position, part, channel, 0, part.getNumSamples());

        position += part.getNumSamples();
    }

    return audio;
}

namespace
{
    juce::AudioBuffer<float> bareSound (Kind kind, int variant, juce::Random& random);

    /** Silence before and after a sound, as a recording of it has. */
    juce::AudioBuffer<float> withMargins (const juce::AudioBuffer<float>& audio, double leadSeconds, double tailSeconds)
    {
        const auto lead = static_cast<int> (leadSeconds * rate);
        juce::AudioBuffer<float> padded (audio.getNumChannels(), lead + audio.getNumSamples() + static_cast<int> (tailSeconds * rate));
        padded.clear();

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            padded.copyFrom (channel, lead, audio, channel, 0, audio.getNumSamples());

        return padded;
    }
}

juce::AudioBuffer<float> sound (Kind kind, int variant)
{
    // bareSound does not use the variant, which counts only through this seed: each kind and
    // variant pair gets its own sound, the same on every call.
    juce::Random random (1000 + 97 * variant + 7919 * static_cast<int> (kind));
    const auto bare = bareSound (kind, variant, random);
    // The margins are 20 to 170 ms before and 100 to 400 ms after, drawn after the sound's own
    // values.
    const auto lead = 0.02 + 0.15 * random.nextDouble();
    const auto tail = 0.1 + 0.3 * random.nextDouble();
    return withMargins (bare, lead, tail);
}

namespace
{
juce::AudioBuffer<float> bareSound (Kind kind, int, juce::Random& random)
{
    const auto vary = [&random] (double low, double high) { return low + (high - low) * random.nextDouble(); };

    switch (kind)
    {
        case Kind::kick:
        {
            const auto seconds = vary (0.3, 0.6);
            const auto startHz = vary (100.0, 160.0);
            const auto endHz = vary (40.0, 60.0);
            const auto decay = vary (0.06, 0.2);
            return monoToStereo (kickHit (seconds, startHz, endHz, decay));
        }

        case Kind::snare:
        {
            const auto seconds = vary (0.2, 0.4);
            const auto toneHz = vary (160.0, 240.0);
            return monoToStereo (snareHit (random, seconds, toneHz));
        }

        case Kind::hiHat:
        {
            const auto seconds = vary (0.05, 0.3);
            const auto decay = vary (0.01, 0.06);
            return monoToStereo (hatHit (random, seconds, decay));
        }

        case Kind::bassNote:
        case Kind::padChord:
        case Kind::pluck:
        {
            const auto seconds = vary (0.8, 2.0);
            std::vector<float> samples (static_cast<size_t> (seconds * rate), 0.0f);
            const auto frames = static_cast<int> (samples.size());
            // The root is a MIDI note from 36 to 47; a pluck lies two to three octaves above it,
            // on notes 60 to 82.
            const auto root = 36.0 + random.nextInt (12);

            if (kind == Kind::bassNote)
            {
                addTone (samples.data(), frames, 0.0, seconds, pitchHz (root), 0.5f, 3, vary (0.5, 2.0));
            }
            else if (kind == Kind::padChord)
            {
                for (auto interval : { 24, 28, 31, 36 })
                    addTone (samples.data(), frames, 0.0, seconds, pitchHz (root + interval), 0.12f, 12, 10.0);
            }
            else
            {
                const auto note = root + 24 + random.nextInt (12);
                const auto decay = vary (0.08, 0.2);
                addTone (samples.data(), frames, 0.0, seconds, pitchHz (note), 0.4f, 20, decay);
            }

            return monoToStereo (samples);
        }

        case Kind::noiseSweep:
        {
            const auto seconds = vary (0.8, 2.0);
            std::vector<float> samples (static_cast<size_t> (seconds * rate));
            const auto startHz = vary (200.0, 800.0);
            const auto endHz = vary (4000.0, 9000.0);
            double low = 0.0;
            double band = 0.0;

            for (size_t i = 0; i < samples.size(); ++i)
            {
                // A resonant state-variable filter sweeping upwards over white noise.
                const auto progress = static_cast<double> (i) / static_cast<double> (samples.size());
                // The cutoff sweeps exponentially: halfway through it stands at the geometric mean
                // of start and end, for example 2000 Hz for 500 and 8000.
                const auto cutoff = startHz * std::pow (endHz / startHz, progress);
                // f tunes the filter to the cutoff, and 0.2 × band is a small damping that lets it
                // ring near the cutoff; the band-pass output is the one kept.
                const auto f = 2.0 * std::sin (juce::MathConstants<double>::pi * cutoff / rate);
                const auto noise = random.nextDouble() * 2.0 - 1.0;
                low += f * band;
                const auto high = noise - low - 0.2 * band;
                band += f * high;
                samples[i] = static_cast<float> (0.3 * band);
            }

            return monoToStereo (samples);
        }
    }

    return {};
}
}

juce::AudioBuffer<float> degradedCopy (const juce::AudioBuffer<float>& audio, int seed)
{
    juce::Random random (seed);

    // Trimmed as an editor trims a recorded hit: the silence before and after it
    // goes, and a little of its tail with it.
    const auto threshold = 0.001f * audio.getMagnitude (0, audio.getNumSamples());
    int first = 0;
    int last = audio.getNumSamples() - 1;

    // A frame counts as silent only when every channel is below the threshold.
    while (first < last && audio.getMagnitude (first, 1) < threshold)
        ++first;

    while (last > first && audio.getMagnitude (last, 1) < threshold)
        --last;

    // A further 2 % of the kept span goes from the end: first 100 and last 5100 give end 5000, so
    // the copy has 4900 frames.
    const auto end = last - (last - first) / 50;
    juce::AudioBuffer<float> copy (audio.getNumChannels(), end - first);

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        copy.copyFrom (channel, 0, audio, channel, first, end - first);

    // The copy is halved in level (-6 dB), then noise of RMS 0.001 (-60 dB) from the seeded
    // generator is added over it.
    copy.applyGain (gainFor (-6.0));
    addNoise (copy, gainFor (-60.0), random);
    return copy;
}
}
