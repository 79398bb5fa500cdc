// SPDX-License-Identifier: MIT
#include "sim/exchange_log.h"

#include <array>
#include <stdexcept>

namespace sim {

namespace {

// The log names "open" and "close" differ from the enum names.
const char* kind_name(Exchange::Kind kind) {
    switch (kind) {
    case Exchange::reply:
        return "reply";
    case Exchange::withhold:
        return "withhold";
    case Exchange::fail_write:
        return "fail_write";
    case Exchange::gone:
        return "gone";
    case Exchange::late:
        return "late";
    case Exchange::opened:
        return "open";
    case Exchange::closed:
        return "close";
    }
    return "?";
}

} // namespace

// Command 0 leaves out the prefix, so an open reads "open"; {reply, 'T', {0x40, 0x0b}} reads "T
// reply 40 0b".
std::string describe(const Exchange& exchange) {
    std::string text;
    if (exchange.command != 0) {
        text = std::string(1, static_cast<char>(exchange.command)) + ' ';
    }
    text += kind_name(exchange.kind);
    for (const unsigned char b : exchange.delivered) {
        std::array<char, 4> hex{};
        // Each byte takes three characters and the NUL, filling the four.
        std::snprintf(hex.data(), hex.size(), " %02x", b);
        text += hex.data();
    }
    return text;
}

void ExchangeLog::write_to(const std::string& path) {
    // Resetting closes any earlier file; the "e" asks glibc for close-on-exec, so the spawned
    // command does not inherit it.
    file_.reset(path.empty() ? nullptr : std::fopen(path.c_str(), "we"));
    if (!path.empty() && !file_) {
        throw std::runtime_error("cannot write the exchange log " + path);
    }
}

void ExchangeLog::record(const Exchange& exchange) {
    exchanges_.push_back(exchange);
    // Reply lines wait until the read carrying them is reaped or missed.
    if (exchange.kind != Exchange::reply) {
        write_line(exchange);
    }
}

void ExchangeLog::delivered(gulong urb_address, const Bytes& bytes) {
    // The bytes go to the latest exchange, the command whose reply submit just placed in this
    // read.
    if (exchanges_.empty()) {
        return;
    }
    exchanges_.back().delivered = bytes;
    unread_[urb_address] = exchanges_.size() - 1;
}

void ExchangeLog::reaped(gulong urb_address) {
    // Only the first reap of a known read writes a line; other addresses are ignored.
    if (const auto read = unread_.find(urb_address); read != unread_.end()) {
        write_line(exchanges_[read->second]);
        unread_.erase(read);
    }
}

void ExchangeLog::missed(gulong urb_address) {
    if (const auto read = unread_.find(urb_address); read != unread_.end()) {
        Exchange& exchange = exchanges_[read->second];
        // The bytes are cleared, since the host never read them.
        exchange.kind = Exchange::late;
        exchange.delivered.clear();
        write_line(exchange);
        unread_.erase(read);
    }
}

void ExchangeLog::all_missed() {
    while (!unread_.empty()) {
        // Each missed erases its entry, so the loop ends.
        missed(unread_.begin()->first);
    }
}

void ExchangeLog::forget_unread() {
    // These exchanges stay as replies with their bytes, and no line is ever written for them.
    unread_.clear();
}

const std::vector<Exchange>& ExchangeLog::exchanges() const {
    return exchanges_;
}

void ExchangeLog::write_line(const Exchange& exchange) {
    if (file_) {
        std::fputs((describe(exchange) + '\n').c_str(), file_.get());
        // Flushed per line, so the file can be followed while the command runs.
        std::fflush(file_.get());
    }
}

} // namespace sim
