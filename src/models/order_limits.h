#pragma once

// The longest texts and the largest quantity that an order from outside the counter keeps: the
// guests' phones (the local server and the phone menu) and the waiters' devices. Longer texts
// are cut (core::cutText) after trimming, except that the local server refuses an order whose
// reference is longer; nobody at a table needs more, and it keeps notes, prints and stored
// tickets of a reasonable size.
namespace models {

inline constexpr int kOrderReferenceLength = 24;  // table or car plate
inline constexpr int kOrderNoteLength = 500;
inline constexpr int kOrderColorLength = 16;
inline constexpr int kOrderAddressLength = 64;        // the phone's IP or MAC address
inline constexpr int kOrderSessionFieldLength = 256;  // the router's time stamp and signature
// More of one item than any guest orders; also keeps the store's sums of quantities in range.
inline constexpr int kMaxOrderQuantity = 9999;

}  // namespace models
