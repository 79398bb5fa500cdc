// SPDX-License-Identifier: MIT
// The logger's output as the tests expect it: the pieces of its lines, and a
// matcher of whole texts against expected lines built from them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The unit field of a record: the degree sign in UTF-8, then C.
inline const std::string degrees_celsius = "\xC2\xB0"
                                           "C";

// The found line comes in two pieces: the board's place on the bus, written
// before it is configured, and the rest once it is claimed. The emulated
// board is always device 005 on bus 001.
inline const std::string found_piece =
    "# Found USB PICDEM FS USB Demo Board as device '005' on USB bus 001 - ";
inline const std::string established_piece = " Communication established. :";

inline const std::string not_found_message =
    "Fatal error> Could not find USB PICDEM FS USB Demo Board--\n"
    "you might try lsusb to see if it's actually there.\n";

// The lines below hold placeholders, as matches() takes them.

// The opener's lines up to its search for the board.
std::vector<std::string> search_lines();
// The start-up lines of a successful open.
std::vector<std::string> startup_lines();
// The lines that close the board for a retry.
std::vector<std::string> reconnection_lines();

// The complete lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

// The value fields of a record line, from the temperature on; nothing for a
// line that is no record.
std::optional<std::string> record_values(const std::string& line);

// Record lines in standard output, in order.
std::vector<std::string> records(const std::string& out);
int count_records(const std::string& out);

// Matches text against expected lines in which {HOST} stands for the host
// name, {DATE} for a date text, {TS} for a record's date and time fields,
// {RECORD} for a whole record line of any values.
// Every other byte must be equal. Lines are joined by newlines; a final ""
// makes the text end in one.
bool matches(const std::string& text, const std::vector<std::string>& expected);
std::string describe_mismatch(const std::string& text, const std::vector<std::string>& expected);

} // namespace e2e
