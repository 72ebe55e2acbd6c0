#include "core/KorvidProcessor.h"

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
