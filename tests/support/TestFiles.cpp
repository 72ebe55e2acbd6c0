/*
 * TempFolder gives each test its own uniquely named folder under the temp directory and removes it
 * with everything inside. writeWav and makeClip both take a function of channel and frame, so the
 * caller chooses every sample value: writeWav streams them into a WAV file block by block, and
 * makeClip puts them into a two-channel shared clip buffer.
 */
#include "support/TestFiles.h"

namespace testing_support
{
    TempFolder::TempFolder()
        // A unique name, not the next free one: test processes run side by side.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("korvid-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        // Read-only flags are cleared through the whole tree first, so a file that a test made
        // read-only does not stop the deletion.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    void writeWav (const juce::File& file, double sampleRate, int numChannels, juce::int64 numFrames,
                   const std::function<float (int, juce::int64)>& sample, int bitsPerSample)
    {
        // An output stream on an existing file writes after its old contents, so any earlier file
        // is removed first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream, and the WAV header gets its final lengths when the writer is
        // destroyed at the end of the function.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                                 static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
        jassert (writer != nullptr);

        constexpr int blockSize = 65536;
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (juce::int64 start = 0; start < numFrames; start += blockSize)
        {
            // The last block is usually short: 100000 frames go out as 65536 and then 34464, and
            // only the first count samples of the block are written.
            const auto count = static_cast<int> (juce::jmin<juce::int64> (blockSize, numFrames - start));

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < count; ++i)
                    block.setSample (c, i, sample (c, start + i));

            writer->writeFromAudioSampleBuffer (block, 0, count);
        }
    }

    SharedClipBuffer makeClip (int numFrames, const std::function<float (int, int)>& sample)
    {
        auto buffer = std::make_shared<ClipBuffer> (2, numFrames);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer->setSample (c, i, sample (c, i));

        return buffer;
    }
}
