#pragma once
// The vector paths this processor runs, beside the scalar one they must agree with.
#include <vector>

#include "codecs/simd/VectorPath.h"

inline std::vector<EVectorPath> RunnableVectorPaths() {
    std::vector<EVectorPath> paths;
    for (EVectorPath p : {EVectorPath::Sse2, EVectorPath::Avx2})
        if (VectorPathSupported(p)) paths.push_back(p);
    return paths;
}
