#pragma once
// The exchange of a one-time pairing code for the account's API token.

#include <cstdint>
#include <string>

#include "cloud/connection.h"

namespace larkpin::cloud {

// Blocking; runs detached after a pairing link was accepted. Its only
// outputs are the stored credential, the connection record and the event.
// disconnections_at_acceptance: the record's count when the link was
// accepted; an exchange that a disconnection overtook is discarded.
void pair_with_cloud_account(commands::App& app, ConnectionState& state, const std::string& code,
                             std::uint64_t disconnections_at_acceptance);

}  // namespace larkpin::cloud
