// A sidecar beside a WAV file: read into the record the library and the
// processor use. The record written back must read back the same.
#include "library/SampleMetadata.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto wav = fuzz_support::scratchFolder().getChildFile ("Take.wav");
    const auto sidecar = sidecarFileFor (wav);

    fuzz_support::writeInput (sidecar, data, size);
    const auto first = sidecarText (readSampleMetadata (wav));

    sidecar.replaceWithText (first);
    const auto second = sidecarText (readSampleMetadata (wav));

    fuzz_support::require (first == second, "a written sidecar reads back as written", first + "\n---\n" + second);
    return 0;
}
