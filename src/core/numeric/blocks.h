// Block sizes: one name for each reason a loop works in blocks.
//
//   buffer_block  elements of a small stack buffer that a pass fills and then
//                 hands on (the derived quantities, the point and column
//                 layouts): nothing is zero-filled before it is written and
//                 the arithmetic of a block runs over many lanes. Results do
//                 not depend on it.
//   fit_block     rows of a circle fit folded into its triangular factor at a
//                 time; a multiple of the four summation lanes. The factor's
//                 rounding depends on it: changing it changes result bits.
//   screen_block  turns screened in one branch-free pass of the point-order
//                 detection before the candidates are computed exactly.
#pragma once

#include <cstddef>

namespace trajex {

inline constexpr size_t buffer_block = 256;
inline constexpr size_t fit_block = 128;
inline constexpr size_t screen_block = 512;

}  // namespace trajex
