#pragma once

// Amounts and quantities are doubles; every rounding in the program goes
// through this one helper so that both database engines and every screen
// agree to the cent.

// Rounds half to even at `decimals` places, deciding on the value's shortest
// 15-significant-digit decimal text rather than its binary expansion, so that
// 0.333 * 10 rounds to 3.33 and 2.675 to 2.68 as a person would expect.
double round_half_even(double value, int decimals);
