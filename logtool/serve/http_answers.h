// SPDX-License-Identifier: MIT
// The answers that the server queues on a connection, each with the
// headers that every answer has: the content security policy, nosniff, no
// referrer, and for the API no caching.
#pragma once

#include "logtool/serve/api.h"
#include "logtool/serve/http_server.h"

#include <microhttpd.h>
#include <string_view>

MHD_Result send_text(MHD_Connection* connection, unsigned status, std::string_view body,
                     const char* type, bool api);
MHD_Result send_api(MHD_Connection* connection, const ApiAnswer& answer);
MHD_Result send_error(MHD_Connection* connection, unsigned status, std::string_view message);
// An error after which the connection closes: what follows the head may be
// read as another request than the client meant.
MHD_Result send_refusal(MHD_Connection* connection, unsigned status, std::string_view message);

// A file of a fixed path, as it is now; 404 when it is not there.
MHD_Result send_file(MHD_Connection* connection, const char* path, const char* type);

// The event stream: a comment at once, then each new record and
// reconnection, and a comment every 15 s; 503 when too many are open.
MHD_Result send_events(MHD_Connection* connection, HttpServer& server);
