// SPDX-License-Identifier: MIT
#include "logtool/common/excerpt.h"
#include "logtool/formats/csv.h"
#include "logtool/reading/log_line.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

namespace {

// A log line and the exact CSV row, CR LF included, that it must give.
struct Conversion {
    std::string line;
    std::string row;
};

// googletest finds this overload by argument-dependent lookup and uses it to name the parameter in
// test output. quote_excerpt keeps control and non-ASCII bytes readable there.
void PrintTo(const Conversion& conversion, std::ostream* out) {
    *out << quote_excerpt(conversion.line);
}

class RecordToCsv : public testing::TestWithParam<Conversion> {
  protected:
    static void SetUpTestSuite() {
        use_time_zone("Europe/Berlin");
    }
};

TEST_P(RecordToCsv, GivesItsRow) {
    const LogLine parsed = parse_log_line(GetParam().line);
    // ASSERT rather than EXPECT, because a line that failed to parse has no record worth
    // comparing.
    ASSERT_EQ(parsed.kind, LineKind::record) << parsed.problem;
    // With no previous instant, each line stands alone. csv_row gets the temperature as parsed, so
    // 511,9 comes out as 511.9 here.
    EXPECT_EQ(csv_row(parsed.record, local_instant(parsed.record.stamp, std::nullopt)),
              GetParam().row);
}

// The cases cover a leap day, light -1 turned into an empty column, err turned into true, and
// summer time in July.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordToCsv,
    testing::Values(Conversion{"14.12.2013;9:05:07;23,5;\u00b0C;1200;ok;",
                               "2013-12-14T09:05:07+01:00,23.5,1200,false\r\n"},
                    Conversion{"1.2.2014;0:00:05;20,0;\u00b0C;7;ok;",
                               "2014-02-01T00:00:05+01:00,20.0,7,false\r\n"},
                    Conversion{"31.12.2013;23:59:59;511,9;\u00b0C;7864200;err;",
                               "2013-12-31T23:59:59+01:00,511.9,7864200,true\r\n"},
                    Conversion{"15.7.2026;12:00:00;0,0;\u00b0C;0;ok;",
                               "2026-07-15T12:00:00+02:00,0.0,0,false\r\n"},
                    Conversion{"29.2.2024;23:59:59;22,5;\u00b0C;-1;ok;",
                               "2024-02-29T23:59:59+01:00,22.5,,false\r\n"},
                    Conversion{"10.11.2026;10:10:10;100,1;\u00b0C;32000;err;",
                               "2026-11-10T10:10:10+01:00,100.1,32000,true\r\n"}));

// The header names the four columns in the order each row writes them.
TEST(CsvHeader, NamesTheColumns) {
    EXPECT_EQ(csv_header(), "time,temperature_c,light,saturated\r\n");
}

struct Rejection {
    std::string line;
    std::string problem;
};

void PrintTo(const Rejection& rejection, std::ostream* out) {
    *out << quote_excerpt(rejection.line);
}

// No time zone is set here, since a rejected line is never turned into a time.
class NotARecord : public testing::TestWithParam<Rejection> {};

TEST_P(NotARecord, SaysWhy) {
    const LogLine parsed = parse_log_line(GetParam().line);
    EXPECT_EQ(parsed.kind, LineKind::malformed);
    EXPECT_EQ(parsed.problem, GetParam().problem);
}

// A valid date and a valid rest of the line after the time, so each case below breaks just one
// field.
const std::string good_tail = ";23,5;\u00b0C;1200;ok;";
const std::string good_date = "14.12.2013;";

// Literals such as "\x7f" "ELF" and "\xb0" "C" are split because a hex escape takes every hex
// digit after it, and E and C are hex digits. Lines with NUL bytes pass their length so the string
// does not end at the first NUL. The rejections show the rules: no leading zero on hour,
// temperature or light; two digits for minutes; one digit of tenths; the unit as UTF-8 °C; flags
// in lower case only; a trailing \r counts as text after the flag.
INSTANTIATE_TEST_SUITE_P(
    Lines, NotARecord,
    testing::Values(
        Rejection{"", "empty line"}, Rejection{"hello", "neither a record nor a comment"},
        Rejection{" 14.12.2013;9:05:07" + good_tail, "neither a record nor a comment"},
        Rejection{std::string("\x7f"
                              "ELF\x02\x01",
                              6),
                  "binary data, neither a record nor a comment"},
        Rejection{std::string("\0\0\x01", 3), "binary data, neither a record nor a comment"},
        Rejection{"14.12.2013;9:05:07;23,5;\u00b0C;12",
                  "incomplete record: ends in the light field"},
        Rejection{"14.12.2013;9:05:07;", "incomplete record: ends before the temperature field"},
        Rejection{"14.12.2013;9:05:07;23,5;\xc2", "incomplete record: ends in the unit field"},
        Rejection{"14.12.2013;9:05:07;23,5;\u00b0C;1200;o",
                  "incomplete record: ends in the flag field"},
        Rejection{"14.12.2013;9:05:07" + good_tail + "x", "text after the flag field"},
        Rejection{"14.12.2013;9:05:07" + good_tail + "\r", "text after the flag field"},
        Rejection{"14.12.13;9:05:07" + good_tail, "date field is not day.month.year"},
        Rejection{"014.12.2013;9:05:07" + good_tail, "date field is not day.month.year"},
        Rejection{"14.12.02013;9:05:07" + good_tail, "date field is not day.month.year"},
        Rejection{"14-12-2013;9:05:07" + good_tail, "date field is not day.month.year"},
        Rejection{"31.4.2013;9:05:07" + good_tail, "date field is no date of the calendar"},
        Rejection{"29.2.2023;9:05:07" + good_tail, "date field is no date of the calendar"},
        Rejection{"1.13.2013;9:05:07" + good_tail, "date field is no date of the calendar"},
        Rejection{good_date + "09:05:07" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "9:5:07" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "24:00:00" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "9:60:00" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "9:05:60" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "9:05" + good_tail, "time field is not hour:minute:second"},
        Rejection{good_date + "9:05:07;23.5;\u00b0C;1200;ok;",
                  "temperature field is not degrees,tenths from 0,0 to 511,9"},
        Rejection{good_date + "9:05:07;512,0;\u00b0C;1200;ok;",
                  "temperature field is not degrees,tenths from 0,0 to 511,9"},
        Rejection{good_date + "9:05:07;23,55;\u00b0C;1200;ok;",
                  "temperature field is not degrees,tenths from 0,0 to 511,9"},
        Rejection{good_date + "9:05:07;-1,0;\u00b0C;1200;ok;",
                  "temperature field is not degrees,tenths from 0,0 to 511,9"},
        Rejection{good_date + "9:05:07;023,5;\u00b0C;1200;ok;",
                  "temperature field is not degrees,tenths from 0,0 to 511,9"},
        Rejection{good_date + "9:05:07;23,5;\xb0"
                              "C;1200;ok;",
                  "unit field is not \u00b0C"},
        Rejection{good_date + "9:05:07;23,5;C;1200;ok;", "unit field is not \u00b0C"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;7864201;ok;",
                  "light field is not a value from -1 to 7864200"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;-2;ok;",
                  "light field is not a value from -1 to 7864200"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;01200;ok;",
                  "light field is not a value from -1 to 7864200"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;+5;ok;",
                  "light field is not a value from -1 to 7864200"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;;ok;",
                  "light field is not a value from -1 to 7864200"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;1200;OK;", "flag field is neither ok nor err"},
        Rejection{good_date + "9:05:07;23,5;\u00b0C;1200;error;",
                  "flag field is neither ok nor err"}));

// Only the first byte decides: after the #, even NUL and 0xff bytes leave the line a comment.
TEST(CommentLine, IsAnyLineThatStartsWithAHash) {
    EXPECT_EQ(parse_log_line("# closed for retry").kind, LineKind::comment);
    EXPECT_EQ(parse_log_line("#").kind, LineKind::comment);
    EXPECT_EQ(parse_log_line(std::string("#\0\xff", 3)).kind, LineKind::comment);
}

TEST(QuoteExcerpt, EscapesWhatATerminalWouldNotShow) {
    EXPECT_EQ(quote_excerpt("23,5;\u00b0C;"), "\"23,5;\u00b0C;\"");
    // The length 9 keeps the embedded NUL. The quote and the backslash get a backslash. NUL, tab
    // and bytes that form no UTF-8 character become \x with two hex digits, while the whole degree
    // sign of the first case is kept.
    EXPECT_EQ(quote_excerpt(std::string("a\"b\\c\0\xff\xb0\t", 9)),
              "\"a\\\"b\\\\c\\x00\\xff\\xb0\\x09\"");
    // An empty line still gets its pair of quotes.
    EXPECT_EQ(quote_excerpt(""), "\"\"");
}

TEST(QuoteExcerpt, ShortensALongLine) {
    // Up to 60 bytes are quoted whole; a 61st byte cuts the excerpt to 60 and puts ... after the
    // closing quote.
    EXPECT_EQ(quote_excerpt(std::string(61, 'a')), "\"" + std::string(60, 'a') + "\"...");
    EXPECT_EQ(quote_excerpt(std::string(60, 'a')), "\"" + std::string(60, 'a') + "\"");
}

} // namespace
