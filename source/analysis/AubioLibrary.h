#pragma once

#include <aubio/aubio.h>

#include <memory>

/** The few aubio functions the likeness features use, looked up in libaubio
    when a sample is first analysed rather than linked.

    Debian's aubio brings ffmpeg's libraries with it, 139 shared libraries in
    all, which the loader would otherwise open at every start of the program
    and every load of the plugin, also for a search that analyses nothing.
*/
class AubioLibrary
{
public:
    /** The process's one copy, or null when libaubio cannot be opened or lacks
        a function; then samples get no likeness features.
    */
    static const AubioLibrary* get();

    decltype (&new_aubio_fft) newFft = nullptr;
    decltype (&del_aubio_fft) deleteFft = nullptr;
    decltype (&aubio_fft_do_complex) fftDoComplex = nullptr;
    decltype (&aubio_fft_get_norm) fftGetNorm = nullptr;
    decltype (&new_aubio_window) newWindow = nullptr;
    decltype (&new_aubio_mfcc) newMfcc = nullptr;
    decltype (&del_aubio_mfcc) deleteMfcc = nullptr;
    decltype (&aubio_mfcc_do) mfccDo = nullptr;
    decltype (&new_fvec) newFvec = nullptr;
    decltype (&del_fvec) deleteFvec = nullptr;
    decltype (&new_cvec) newCvec = nullptr;
    decltype (&del_cvec) deleteCvec = nullptr;

    AubioLibrary (const AubioLibrary&) = delete;
    AubioLibrary& operator= (const AubioLibrary&) = delete;

private:
    AubioLibrary();
    bool isComplete() const noexcept;

    struct Closer
    {
        void operator() (void* handle) const noexcept;
    };

    std::unique_ptr<void, Closer> library;
};
