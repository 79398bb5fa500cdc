// SPDX-License-Identifier: MIT
// What InfluxDB's answer to a write of a batch means for the batch.
#pragma once

#include "logtool/sinks/sink.h"

#include <string>
#include <string_view>

// The batch's fate from the answer's status and (the start of) its body,
// where naming the server in the message: stored (ready, no message);
// dropped for good by the server in a partial write (ready, with the
// answer); to be sent again (retry) while the server is away, busy, or the
// answer is not InfluxDB's, as a proxy's login page with 200 is; or refused
// for good (failed). InfluxDB answers a write with 204, and some servers
// that speak its protocol with 200 and nothing or a JSON object.
OfferResult write_outcome(long status, std::string_view body, const std::string& where);

// The server's answer on one line of a message.
std::string answer_on_one_line(std::string_view body);
