#include "editing/WavWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    constexpr int bitsPerSample = 24;

    juce::Result cannotCreateFile()    { return juce::Result::fail ("Cannot create WAV file."); }
    juce::Result cannotCreateWriter()  { return juce::Result::fail ("Cannot create WAV writer."); }
    juce::Result cannotFinish()        { return juce::Result::fail ("Cannot finish exported WAV."); }

    // The WAV writer deletes the stream it is given and ignores the outcome of its
    // final header write. Handing it this instead keeps the file stream alive past
    // the writer, so that its last flush and its error state can still be checked.
    class BorrowedStream final : public juce::OutputStream
    {
    public:
        explicit BorrowedStream (juce::OutputStream& streamToUse) : target (streamToUse) {}

        void flush() override                                  { target.flush(); }
        bool setPosition (juce::int64 position) override       { return target.setPosition (position); }
        juce::int64 getPosition() override                     { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

    private:
        juce::OutputStream& target;
    };

    juce::Result writeAudio (const juce::File& destination, const ClipBuffer& source, int start, int end)
    {
        juce::FileOutputStream file (destination, WavWriting::streamBufferBytes);

        if (! file.openedOk())
            return cannotCreateFile();

        auto borrowed = std::make_unique<BorrowedStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (borrowed.get(), ClipFormat::sampleRate,
                                 static_cast<unsigned int> (ClipFormat::numChannels), bitsPerSample, {}, 0));

        if (writer == nullptr)
            return cannotCreateWriter();

        borrowed.release();  // the writer owns it now

        auto written = writer->writeFromAudioSampleBuffer (source, start, end - start);
        writer.reset();  // writes the final header

        // Only an explicit flush reports a failed write of the stream's last
        // buffer; it also makes the data durable before the rename publishes it.
        file.flush();
        written = written && file.getStatus().wasOk();

        return written ? juce::Result::ok() : cannotFinish();
    }
}

namespace WavWriting
{
    juce::Result writeClipRange (const juce::File& target, const ClipBuffer& source, int start, int end)
    {
        jassert (0 <= start && start < end && end <= source.getNumSamples());

        juce::TemporaryFile temp (target);
        const auto written = writeAudio (temp.getFile(), source, start, end);

        if (written.failed())
            return written;

        // The stream is closed before the move, which some systems require.
        if (! temp.overwriteTargetFileWithTemporary())
            return cannotFinish();

        return juce::Result::ok();
    }
}
