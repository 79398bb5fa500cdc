// SPDX-License-Identifier: MIT
#include "tests/follow/log_files.h"

#include "logtool/reading/log_reader.h"
#include "tests/feeds/records.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

std::string line_at(std::int64_t utc) {
    // Below zero, an unknown range and saturation come round.
    const int tenths = utc % 7 == 0 ? 5110 : static_cast<int>(200 + utc % 50);
    return record_line(utc, tenths, utc % 5 == 0 ? -1 : static_cast<std::int32_t>(utc % 1000),
                       utc % 11 == 0);
}

std::string lines_from(std::int64_t first, int count) {
    std::string text;
    for (std::int64_t utc = first; utc < first + count; ++utc) {
        text += line_at(utc) + "\n";
    }
    return text;
}

std::string junk_lines(int count) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "no record " + std::to_string(line) + "\n";
    }
    return text;
}

long occurrences(const std::string& text, const std::string& part) {
    long found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

std::vector<std::int64_t> instants(std::int64_t first, int count) {
    std::vector<std::int64_t> all;
    for (std::int64_t utc = first; utc < first + count; ++utc) {
        all.push_back(utc);
    }
    return all;
}

void append(const std::string& path, const std::string& text) {
    append_to(path, text);
}

void copy_and_truncate(const std::string& from, const std::string& to) {
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(truncate(from.c_str(), 0), 0);
}

void gzip_to(const std::string& from, const std::string& to) {
    compress(from, to);
    ASSERT_EQ(unlink(from.c_str()), 0);
}

std::vector<std::int64_t> take_all(LogTail& cursor) {
    std::vector<std::int64_t> taken;
    std::string problem;
    // Bounded, so that a cursor that never ends its reading fails the test.
    for (int round = 0; round < 10000; ++round) {
        const ReadOutcome outcome = cursor.read(problem);
        EXPECT_NE(outcome, ReadOutcome::failed) << problem;
        const auto pending = cursor.pending();
        for (const LogEntry& entry : pending) {
            if (entry.kind == EntryKind::record) {
                taken.push_back(entry.time.utc);
            }
        }
        if (!pending.empty()) {
            cursor.take_through(pending.back().serial);
        }
        if (outcome != ReadOutcome::more && cursor.pending().empty()) {
            break;
        }
    }
    return taken;
}

void read_only(LogTail& cursor) {
    std::string problem;
    EXPECT_NE(cursor.read(problem), ReadOutcome::failed) << problem;
}

std::vector<std::int64_t> read_as_csv_does(const std::vector<std::string>& files) {
    std::vector<std::int64_t> read;
    read_logs(files, false, [&read](const LogEntry& entry) { read.push_back(entry.time.utc); });
    return read;
}
