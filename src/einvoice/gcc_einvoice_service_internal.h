#pragma once

// Steps of the e-invoice payload, for the e-invoice service and its tests only.
namespace einvoice {

// x rounded to a multiple of 0.001 (an exact half away from zero), sign kept: values between
// -0.0005 and 0 become -0.0.
double _round3(double x);

}  // namespace einvoice
