#pragma once

#include <cstddef>

/** The text of the GNU General Public License version 3, korvid's LICENSE
    file, compiled in by the build (the source is generated from LICENSE).
*/
namespace LicenceText
{
    extern const unsigned char gplText[];
    extern const size_t gplTextSize;
}
