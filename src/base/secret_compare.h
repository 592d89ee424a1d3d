#pragma once
// Tokens and states that prove who is asking (pairing codes, session tokens,
// the state of a sign-in) are compared without an early exit, so how long a
// refusal takes says nothing about how much of a guess was right.

#include <string_view>

namespace larkpin {

// True when both texts hold the same bytes. The time taken depends only on
// the lengths: a length that differs is refused at once, as a length is no
// secret.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace larkpin
