// SPDX-License-Identifier: MIT
#include "logtool/serve/request_checks.h"

#include "logtool/serve/host_names.h"

#include <algorithm>
#include <vector>

namespace {

using Header = std::pair<std::string_view, std::string_view>;

MHD_Result add_header(void* list, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    static_cast<std::vector<Header>*>(list)->emplace_back(key, value != nullptr ? value : "");
    return MHD_YES;
}

bool same_text(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

// A header's name is a token: no blank, no control, none of "(),/:;<=>?@[\]{}".
bool is_token(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

std::string_view trimmed(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    return value.substr(start, value.find_last_not_of(" \t") + 1 - start);
}

} // namespace

std::optional<Refusal> refusal_of(MHD_Connection* connection, std::span<const std::string> names,
                                  int port) {
    std::vector<Header> headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header, &headers);
    int lengths = 0;
    int encodings = 0;
    int hosts = 0;
    std::string_view encoding;
    std::string_view host;
    for (const auto& [name, value] : headers) {
        // libmicrohttpd keeps a blank before the colon in the name, and so
        // does not see "Content-Length : 5" as the length.
        if (!is_token(name)) {
            return Refusal{MHD_HTTP_BAD_REQUEST, "a header's name is not a name, such as one "
                                                 "with a blank before the colon"};
        }
        if (same_text(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            ++lengths;
        } else if (same_text(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
            ++encodings;
            encoding = value;
        } else if (same_text(name, MHD_HTTP_HEADER_HOST)) {
            ++hosts;
            host = value;
        }
    }
    // libmicrohttpd takes the first length, and a length beside chunks:
    // the rest of the body would be read as the next request.
    if (lengths > 1) {
        return Refusal{MHD_HTTP_BAD_REQUEST, "Content-Length given more than once"};
    }
    if (encodings > 1 || (encodings == 1 && !same_text(trimmed(encoding), "chunked"))) {
        return Refusal{MHD_HTTP_BAD_REQUEST, "a Transfer-Encoding other than chunked alone"};
    }
    if (encodings == 1 && lengths == 1) {
        return Refusal{MHD_HTTP_BAD_REQUEST, "both Content-Length and Transfer-Encoding"};
    }
    if (hosts > 1) {
        return Refusal{MHD_HTTP_BAD_REQUEST, "Host given more than once"};
    }
    // HTTP/1.0 may leave Host out; libmicrohttpd refuses HTTP/1.1 without it.
    if (hosts == 1 && !names_this_server(host, names, port)) {
        return Refusal{MHD_HTTP_MISDIRECTED_REQUEST,
                       "Host is not a name of this server; picdem-log serve --allow-host NAME "
                       "adds one"};
    }
    return std::nullopt;
}

bool path_holds_nul(std::string_view target) {
    return target.substr(0, target.find('?')).find("%00") != std::string_view::npos;
}
