// SPDX-License-Identifier: MIT
// The follower's reading of a log for one sink, with the sink played by the
// test: rotations, truncations and broken copies while entries are pending,
// and what the cursor hands on against what csv reads from the same files.
#include "logtool/reading/line_reader.h"
#include "tests/feeds/records.h"
#include "tests/follow/log_files.h"
#include "tests/logtool/support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// 2026-12-14 00:00:00 UTC
constexpr std::int64_t day = 1797206400;

class CursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_time_zone("UTC");
    }
    TempFolder folder_;
    std::string log_ = folder_.path("temp.log");
};

// Entries 5 to 9 were offered and not yet held when the log was copied with
// its last two lines cut off and truncated: the sink's word for them, before
// or after the new log has lines, must neither skip new records nor take
// more than there is.
TEST_F(CursorTest, ACopyTruncationUnderEntriesNotYetHeld) {
    for (const bool held_before_new_lines : {true, false}) {
        const TempFolder folder;
        const std::string log = folder.path("temp.log");
        append(log, lines_from(day, 5));
        LogTail cursor(log, {.report_lines = false});
        cursor.begin({}, true);
        std::vector<std::int64_t> taken = take_all(cursor);
        append(log, lines_from(day + 5, 5));
        read_only(cursor);
        ASSERT_EQ(cursor.pending().size(), 5U);
        const std::uint64_t ninth = cursor.pending().back().serial;
        append(folder.path("temp.log.1"), lines_from(day, 8));
        ASSERT_EQ(truncate(log.c_str(), 0), 0);
        for (const LogEntry& entry : cursor.pending()) {
            taken.push_back(entry.time.utc);
        }
        if (held_before_new_lines) {
            read_only(cursor);
            cursor.take_through(ninth);
            append(log, lines_from(day + 10, 5));
        } else {
            append(log, lines_from(day + 10, 5));
            read_only(cursor);
            cursor.take_through(ninth);
        }
        const std::vector<std::int64_t> rest = take_all(cursor);
        taken.insert(taken.end(), rest.begin(), rest.end());
        EXPECT_EQ(taken, instants(day, 15)) << held_before_new_lines;
    }
}

// The sink is a window behind in temp.log.1 when logrotate runs: the copy
// it reads becomes temp.log.2.gz and the log it would have gone on with
// becomes temp.log.1, which must not be skipped.
TEST_F(CursorTest, ARotationWhileCatchingUpInACopy) {
    append(folder_.path("temp.log.1"), lines_from(day, 30000));
    append(log_, lines_from(day + 30000, 100));
    LogTail cursor(log_, {.report_lines = false});
    cursor.begin({}, true);
    read_only(cursor);
    gzip_to(folder_.path("temp.log.1"), folder_.path("temp.log.2.gz"));
    copy_and_truncate(log_, folder_.path("temp.log.1"));
    append(log_, lines_from(day + 30100, 10));
    EXPECT_EQ(take_all(cursor), instants(day, 30110));
}

// A window behind in the log itself when it is copied and truncated, and
// the new log grows past where the reading stood before the cursor reads
// on: no record skipped, none spliced from two files.
TEST_F(CursorTest, ATruncationSeenAfterTheLogGrewPastTheOldEnd) {
    append(log_, lines_from(day, 30000));
    LogTail cursor(log_, {.report_lines = true});
    cursor.begin({}, true);
    read_only(cursor);
    copy_and_truncate(log_, folder_.path("temp.log.1"));
    append(log_, lines_from(day + 30000, 35000));
    testing::internal::CaptureStderr();
    const std::vector<std::int64_t> taken = take_all(cursor);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(taken, instants(day, 65000));
}

// Rotated copies that share records where they meet: each record once, in
// the order and with the counts that csv has.
TEST_F(CursorTest, CopiesThatShareRecordsAtTheirBoundaries) {
    append(folder_.path("temp.log.2"), lines_from(day, 10));
    append(folder_.path("temp.log.1"), lines_from(day + 7, 10));
    append(log_, lines_from(day + 15, 10));
    LogTail cursor(log_, {.report_lines = false});
    cursor.begin({}, true);
    read_only(cursor);
    ASSERT_FALSE(cursor.pending().empty());
    EXPECT_EQ(cursor.pending().back().records_total, 25);
    EXPECT_EQ(take_all(cursor), instants(day, 25));
    EXPECT_EQ(read_as_csv_does({folder_.path("temp.log.2"), folder_.path("temp.log.1"), log_}),
              instants(day, 25));
}

// A copy whose compressed data breaks off: what it held before the break is
// handed on, the break is reported once with the file and where, as csv
// reports it, and the later files follow.
TEST_F(CursorTest, ABrokenCompressedCopyIsReportedOnceAndPassed) {
    append(folder_.path("whole"), lines_from(day, 3000));
    compress(folder_.path("whole"), folder_.path("whole.gz"));
    const std::string compressed = read_file(folder_.path("whole.gz"));
    append(folder_.path("temp.log.2.gz"), compressed.substr(0, compressed.size() / 2));
    // Written an hour ago: not a copy that gzip is still writing.
    std::filesystem::last_write_time(folder_.path("temp.log.2.gz"),
                                     std::filesystem::file_time_type::clock::now() - 1h);
    append(folder_.path("temp.log.1"), lines_from(day + 3000, 10));
    append(log_, lines_from(day + 3010, 10));
    LogTail cursor(log_, {.report_lines = true});
    cursor.begin({}, true);
    testing::internal::CaptureStderr();
    const std::vector<std::int64_t> taken = take_all(cursor);
    read_only(cursor);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_GT(taken.size(), 20U);
    const auto before_break = static_cast<int>(taken.size() - 20);
    EXPECT_EQ(std::vector(taken.begin(), taken.begin() + before_break),
              instants(day, before_break));
    EXPECT_EQ(std::vector(taken.end() - 20, taken.end()), instants(day + 3000, 20));
    EXPECT_NE(said.find("temp.log.2.gz: broken compressed data after line " +
                        std::to_string(before_break) + " (byte "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Without delaycompress, logrotate compresses the copy right after the
// truncation: a copy that gzip is still writing is read on once it is done,
// not taken for a broken one.
TEST_F(CursorTest, ACopyThatGzipIsStillWriting) {
    append(folder_.path("whole"), lines_from(day, 3000));
    compress(folder_.path("whole"), folder_.path("whole.gz"));
    const std::string compressed = read_file(folder_.path("whole.gz"));
    const std::string copy = folder_.path("temp.log.1.gz");
    append(copy, compressed.substr(0, compressed.size() / 2));
    append(log_, lines_from(day + 3000, 10));
    LogTail cursor(log_, {.report_lines = true});
    cursor.begin({}, true);
    testing::internal::CaptureStderr();
    std::vector<std::int64_t> taken = take_all(cursor);
    append(copy, compressed.substr(compressed.size() / 2));
    const std::vector<std::int64_t> rest = take_all(cursor);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    taken.insert(taken.end(), rest.begin(), rest.end());
    EXPECT_EQ(taken, instants(day, 3010));
}

// A follower started again after the last record a sink took goes on after
// it, also when that record lies in a rotated, compressed copy.
TEST_F(CursorTest, GoesOnAfterTheLastRecordTaken) {
    append(folder_.path("temp.log.2"), lines_from(day, 100));
    gzip_to(folder_.path("temp.log.2"), folder_.path("temp.log.2.gz"));
    append(folder_.path("temp.log.1"), lines_from(day + 100, 100));
    append(log_, lines_from(day + 200, 100));
    Progress progress;
    progress.last = Position{day + 49, line_hash(line_at(day + 49))};
    progress.records_total = 50;
    LogTail cursor(log_, {.report_lines = false});
    cursor.begin(progress, false);
    read_only(cursor);
    ASSERT_FALSE(cursor.pending().empty());
    EXPECT_EQ(cursor.pending().front().records_total, 51);
    EXPECT_EQ(take_all(cursor), instants(day + 50, 250));
}

// A follower started again after the reconnections that a sink took after
// its last record hands on each of the others once, the counts going on
// from those taken.
TEST_F(CursorTest, GoesOnAfterTheReconnectionsTakenAfterTheLastRecord) {
    append(log_, lines_from(day, 3) + "# closed for retry\n# closed for retry\n" +
                     lines_from(day + 3, 1));
    for (const std::int64_t taken_after : {0, 1, 2}) {
        Progress progress;
        progress.last = Position{day + 2, line_hash(line_at(day + 2))};
        progress.records_total = 3;
        progress.reconnections_total = 5 + taken_after;
        progress.events_after = taken_after;
        LogTail cursor(log_, {.report_lines = false});
        cursor.begin(progress, false);
        read_only(cursor);
        std::vector<EntryKind> kinds;
        for (const LogEntry& entry : cursor.pending()) {
            kinds.push_back(entry.kind);
        }
        std::vector<EntryKind> expected(static_cast<std::size_t>(2 - taken_after),
                                        EntryKind::reconnection);
        expected.push_back(EntryKind::record);
        EXPECT_EQ(kinds, expected) << taken_after;
        ASSERT_FALSE(cursor.pending().empty()) << taken_after;
        EXPECT_EQ(cursor.pending().back().records_total, 4) << taken_after;
        EXPECT_EQ(cursor.pending().back().reconnections_total, 7) << taken_after;
    }
}

// logrotate renames the copies one at a time: while a follower starts again
// or moves on to the next copy, a number may be missing, and a name looked
// at may name a later copy by the time it is opened. Wherever the renaming
// is, the follower goes on after the last record taken, through every copy.
TEST_F(CursorTest, StartsAndMovesOnWhileLogrotateRenumbersTheCopies) {
    append(folder_.path("older"), lines_from(day, 100));
    compress(folder_.path("older"), folder_.path("older.gz"));
    append(folder_.path("newer"), lines_from(day + 100, 100));
    compress(folder_.path("newer"), folder_.path("newer.gz"));
    append(log_, lines_from(day + 200, 10));
    Progress progress;
    progress.last = Position{day + 49, line_hash(line_at(day + 49))};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::string> wrong;
    for (int start = 0; start < 200; ++start) {
        std::filesystem::remove(folder_.path("temp.log.3.gz"));
        std::filesystem::copy_file(folder_.path("older.gz"), folder_.path("temp.log.2.gz"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(folder_.path("newer.gz"), folder_.path("temp.log.1.gz"),
                                   std::filesystem::copy_options::overwrite_existing);
        // logrotate's renaming, oldest first, a moment into the start; the
        // two renames a millisecond apart, as on a loaded machine.
        const auto after = std::chrono::microseconds(std::uniform_int_distribution(0, 3000)(rng));
        std::thread logrotate([&] {
            std::this_thread::sleep_for(after);
            std::filesystem::rename(folder_.path("temp.log.2.gz"), folder_.path("temp.log.3.gz"));
            std::this_thread::sleep_for(1ms);
            std::filesystem::rename(folder_.path("temp.log.1.gz"), folder_.path("temp.log.2.gz"));
        });
        LogTail cursor(log_, {.report_lines = false});
        cursor.begin(progress, false);
        const std::vector<std::int64_t> taken = take_all(cursor);
        logrotate.join();
        if (taken != instants(day + 50, 160)) {
            wrong.push_back(std::to_string(taken.size()) + " records from " +
                            (taken.empty() ? "none" : std::to_string(taken.front() - day)));
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// Lines that the follower and csv must read alike: each case is a log of
// one file, or a rotated copy and the log, read by both.
TEST_F(CursorTest, ReadsEveryLineAsCsvDoes) {
    const std::string records = lines_from(day, 5);
    std::string crlf;
    for (std::size_t at = 0, end = 0; (end = records.find('\n', at)) != std::string::npos;
         at = end + 1) {
        crlf += records.substr(at, end - at) + "\r\n";
    }
    struct Case {
        const char* what;
        std::string text;
        std::string copy{}; // of the log, before it; none where empty
    };
    const std::vector<Case> cases{
        {"CR LF line ends", crlf},
        {"a comment line of more than 4096 bytes",
         lines_from(day, 2) + "# " + std::string(5000, 'x') + "\n" + lines_from(day + 2, 3)},
        {"a record line of more than 4096 bytes", lines_from(day, 2) + line_at(day + 2) +
                                                      std::string(5000, ' ') + "\n" +
                                                      lines_from(day + 3, 2)},
        {"a hole of NULs after a truncation",
         lines_from(day, 2) + std::string(1 << 20, '\0') + "\n" + lines_from(day + 2, 3)},
        {"host lines, a reconnection and a clock set back",
         "# HOSTNAME: lab\n" + lines_from(day, 3) + "# closed for retry\n# HOSTNAME: lab2\n" +
             lines_from(day - 100, 2)},
        {"a copy whose last record has no line end", lines_from(day + 3, 2),
         lines_from(day, 2) + line_at(day + 2)},
        {"a copy whose last line is cut off", lines_from(day + 4, 2),
         lines_from(day, 3) + line_at(day + 3).substr(0, 15)},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.write_file("case.log", c.text);
        std::vector<std::string> files{path};
        std::filesystem::remove(path + ".1");
        if (!c.copy.empty()) {
            files.insert(files.begin(), folder_.write_file("case.log.1", c.copy));
        }
        LogTail cursor(path, {.report_lines = false});
        cursor.begin({}, true);
        testing::internal::CaptureStderr();
        const std::vector<std::int64_t> csv = read_as_csv_does(files);
        const std::vector<std::int64_t> followed = take_all(cursor);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(followed, csv) << c.what;
        EXPECT_FALSE(followed.empty()) << c.what;
    }
}

// The hash is part of the state file: a follower of another build must find
// the record its state names.
TEST(LineHash, IsFnv1aOfTheLine) {
    EXPECT_EQ(line_hash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(line_hash("14.12.2026;9:05:07;23,5;\u00b0C;1200;ok;"), 0x606c06889c8fb692ULL);
}

} // namespace
