/*
 * Takes one stamp of a path; a path that is empty, cannot be read, or is not a regular file gives
 * the all-zero stamp.
 */
#include "appearance/FileStamp.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/stat.h>
#endif

FileStamp FileStamp::of (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (path.isEmpty())
        return {};

   #if JUCE_LINUX || JUCE_BSD
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    // Nanoseconds are cut to whole milliseconds: 5 s and 250999999 ns give 5250.
    return { static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
             static_cast<juce::int64> (info.st_size),
             true };
   #else
    if (! file.existsAsFile())
        return {};

    return { file.getLastModificationTime().toMilliseconds(), file.getSize(), true };
   #endif
}
