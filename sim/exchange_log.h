// SPDX-License-Identifier: MIT
// What the board saw, in order, kept for the tests and written to a file as it
// happens.
#pragma once

#include "sim/script.h"

#include <glib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// One thing the board saw, in order: a command and what became of it, or a
// handle opened (the configuration set) or closed.
struct Exchange {
    // late: the reply was there, but the host never read it: it gave up
    // first, or the board was unplugged before it could.
    enum Kind { reply, withhold, fail_write, gone, late, opened, closed };
    Kind kind;
    unsigned char command; // 'T' or 'L'; 0 for opened and closed
    Bytes delivered;       // what the host read back; empty unless it read a reply
};

// One line of the exchange log: "T reply 40 0b", "L late", "open".
std::string describe(const Exchange& exchange);

// A reply counts as read once the host reaps the read that carries it, so
// its line is written only then, or as late when the host never gets it.
// Reads are known by the host's address of their urb.
class ExchangeLog {
  public:
    // "" for no file.
    void write_to(const std::string& path);
    void record(const Exchange& exchange);
    // The reply to the latest command went into the read at urb_address.
    void delivered(gulong urb_address, const Bytes& bytes);
    void reaped(gulong urb_address);
    // The read at urb_address will never reach the host.
    void missed(gulong urb_address);
    void all_missed();
    // A closed handle's reads are gone with it.
    void forget_unread();
    [[nodiscard]] const std::vector<Exchange>& exchanges() const;

  private:
    void write_line(const Exchange& exchange);

    struct Close {
        void operator()(std::FILE* file) const {
            std::fclose(file);
        }
    };
    std::vector<Exchange> exchanges_;
    std::map<gulong, std::size_t> unread_;
    std::unique_ptr<std::FILE, Close> file_;
};

} // namespace sim
