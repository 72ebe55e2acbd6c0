#include "analysis/AubioLibrary.h"

#include <dlfcn.h>

namespace
{
    // The soname of Debian 12's libaubio5 (aubio 0.4.9), which the package depends on.
    constexpr const char* libraryName = "libaubio.so.5";

    template <typename Function>
    void lookUp (void* library, Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
    }
}

AubioLibrary::AubioLibrary()
{
    // Never unloaded, also at exit: FFTW, under aubio, keeps its plans in its
    // own globals, which must stay mapped for as long as anything may use them
    // (and for the leak checker, which otherwise finds them unreferenced).
    library.reset (dlopen (libraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));

    if (library == nullptr)
        return;

    lookUp (library.get(), newFft, "new_aubio_fft");
    lookUp (library.get(), deleteFft, "del_aubio_fft");
    lookUp (library.get(), fftDoComplex, "aubio_fft_do_complex");
    lookUp (library.get(), fftGetNorm, "aubio_fft_get_norm");
    lookUp (library.get(), newWindow, "new_aubio_window");
    lookUp (library.get(), newMfcc, "new_aubio_mfcc");
    lookUp (library.get(), deleteMfcc, "del_aubio_mfcc");
    lookUp (library.get(), mfccDo, "aubio_mfcc_do");
    lookUp (library.get(), newFvec, "new_fvec");
    lookUp (library.get(), deleteFvec, "del_fvec");
    lookUp (library.get(), newCvec, "new_cvec");
    lookUp (library.get(), deleteCvec, "del_cvec");
}

bool AubioLibrary::isComplete() const noexcept
{
    return newFft != nullptr && deleteFft != nullptr && fftDoComplex != nullptr && fftGetNorm != nullptr
        && newWindow != nullptr && newMfcc != nullptr && deleteMfcc != nullptr && mfccDo != nullptr
        && newFvec != nullptr && deleteFvec != nullptr && newCvec != nullptr && deleteCvec != nullptr;
}

const AubioLibrary* AubioLibrary::get()
{
    // Opened once, by whichever thread analyses first.
    static const AubioLibrary instance;
    return instance.isComplete() ? &instance : nullptr;
}

void AubioLibrary::Closer::operator() (void* handle) const noexcept
{
    dlclose (handle);
}
