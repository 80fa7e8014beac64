// Narrowing to single precision, the precision of every numeric variable of the programs.
#pragma once

namespace rt {

/// `x` rounded to the nearest single-precision value (ties to even); a magnitude beyond the
/// single-precision range raises `overflow`, one too small becomes a denormal or 0.
float to_single(double x);

}  // namespace rt
