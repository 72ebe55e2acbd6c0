// A sidecar beside a WAV file: read into the record the library and the
// processor use. The record written back must read back the same. The text
// goes to the reader as loading the file would hand it over, without the file:
// writing and reading one per input cost the run more than the reading itself.
#include "library/SampleMetadata.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto wav = fuzz_support::scratchFolder().getChildFile ("Take.wav");

    const auto first = sidecarText (sampleMetadataFromText (wav, fuzz_support::loadedText (data, size)));
    const auto second = sidecarText (sampleMetadataFromText (wav, fuzz_support::loadedText (first.toRawUTF8(), first.getNumBytesAsUTF8())));

    fuzz_support::require (first == second, "a written sidecar reads back as written", first + "\n---\n" + second);
    return 0;
}
