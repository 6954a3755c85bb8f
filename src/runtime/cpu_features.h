// What the processor offers beyond the build's baseline, asked once.
#pragma once

namespace yav {

// True on x86-64 processors (and systems) that run AVX2 code; false elsewhere.
bool cpuHasAvx2();

}  // namespace yav
