// SPDX-License-Identifier: MIT
// A command line parsed and bound to the fields of a command's struct: what
// each kind of option leaves in its field, wherever it stands, and what a
// wrong one is told.
#include "logtool/arguments.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Every field that an option binds, plus operands, which gets the arguments that no option takes,
// as the table below shows; the defaulted == lets a test compare a whole binding at once.
struct Fields {
    bool raw = false;
    std::optional<std::string> output;
    std::vector<std::string> config;
    std::vector<std::string> settings;
    std::vector<std::string> operands;

    bool operator==(const Fields&) const = default;
};

// One option of each kind: a flag, a single value with a short letter, a value that may repeat and
// has no letter, and the catch-all for dotted settings, which keeps each one as it was written.
constexpr std::array options{
    flag_option("raw", 'r', &Fields::raw, "raw"),
    value_option("output", 'o', &Fields::output, "OUT", "the output"),
    values_option("config", &Fields::config, "FILE", "a file"),
    settings_option("KIND.KEY=VALUE", &Fields::settings, "a setting"),
};

// parse_arguments reads only the OptionInfo parts, while bind_arguments needs the whole options,
// so the infos are copied in the same order at compile time; entry i of specs is always the info
// of options[i].
constexpr std::array<OptionInfo, options.size()> specs = [] {
    std::array<OptionInfo, options.size()> all{};
    for (std::size_t i = 0; i < options.size(); ++i) {
        all[i] = options[i].info;
    }
    return all;
}();

// One command line and the fields it must leave. The cases show that "--out" and "--co" are taken
// as prefixes of output and config, that "-oa.png" and "-o=a.png" carry their value, that "--"
// makes everything after it an operand, and that "-" alone is an operand.
struct Bound {
    std::vector<std::string> args;
    Fields fields;
};

// The fields: raw, output, config, settings, operands.
const std::vector<Bound> bound = {
    {{}, {false, {}, {}, {}, {}}},
    {{"-r"}, {true, {}, {}, {}, {}}},
    {{"--raw", "--raw"}, {true, {}, {}, {}, {}}},
    {{"-o", "a.png"}, {false, "a.png", {}, {}, {}}},
    {{"-oa.png"}, {false, "a.png", {}, {}, {}}},
    {{"-o=a.png"}, {false, "a.png", {}, {}, {}}},
    {{"--out=a.png"}, {false, "a.png", {}, {}, {}}},
    // Given, though empty, is not the same as not given.
    {{"--output="}, {false, "", {}, {}, {}}},
    {{"--config", "a", "--config=b", "--co", "a"}, {false, {}, {"a", "b", "a"}, {}, {}}},
    {{"--mqtt.host=h", "--influxdb.database=x"},
     {false, {}, {}, {"--mqtt.host=h", "--influxdb.database=x"}, {}}},
    {{"one", "-r", "-", "--", "--raw", "-o"}, {true, {}, {}, {}, {"one", "-", "--raw", "-o"}}},
    {{"-ro", "a.png", "x.log"}, {true, "a.png", {}, {}, {"x.log"}}},
};

TEST(Arguments, EachKindOfOptionFillsItsField) {
    for (const Bound& line : bound) {
        std::string problem;
        const auto arguments = parse_arguments(specs, line.args, problem);
        ASSERT_TRUE(arguments) << testing::PrintToString(line.args) << ": " << problem;
        EXPECT_FALSE(arguments->has("help")) << testing::PrintToString(line.args);
        // Binding is checked only after the parse succeeds, because it reads the parsed arguments.
        EXPECT_EQ(bind_arguments<Fields>(options, *arguments), line.fields)
            << testing::PrintToString(line.args);
    }
}

struct Wrong {
    std::vector<std::string> args;
    std::string problem;
};

// Each problem names the option as it was written: "--bogus=secret" is reported without its value,
// and a repeated value is reported under the spelling of its second use.
const std::vector<Wrong> wrong = {
    {{"--bogus"}, "unknown option: --bogus"},
    {{"--bogus=secret"}, "unknown option: --bogus"},
    {{"-x"}, "unknown option: -x"},
    {{"-o"}, "-o needs a value"},
    {{"a.log", "--output"}, "--output needs a value"},
    {{"--config"}, "--config needs a value"},
    {{"--raw=yes"}, "--raw takes no value"},
    {{"-o", "a.png", "--output=b.png"}, "--output given twice"},
    {{"--output=a.png", "-ob.png"}, "-o given twice"},
};

TEST(Arguments, AWrongOptionIsToldInOneLine) {
    for (const Wrong& line : wrong) {
        std::string problem;
        const auto arguments = parse_arguments(specs, line.args, problem);
        EXPECT_FALSE(arguments) << testing::PrintToString(line.args);
        EXPECT_EQ(problem, line.problem) << testing::PrintToString(line.args);
    }
}

TEST(Arguments, ASettingIsAnUnknownOptionToACommandWithoutSettings) {
    std::string problem;
    // The first three specs leave out the settings option, so a dotted option has nothing to match
    // and is reported, without its value, as unknown.
    EXPECT_FALSE(parse_arguments(std::span(specs).first(3), {"--influxdb.database=x"}, problem));
    EXPECT_EQ(problem, "unknown option: --influxdb.database");
}

TEST(Arguments, HelpIsTakenByEveryTable) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"x.log", "--he"}}) {
        std::string problem;
        // Even an empty table takes -h, --help and a prefix such as --he, and it does so after an
        // operand.
        const auto arguments = parse_arguments({}, args, problem);
        ASSERT_TRUE(arguments) << problem;
        EXPECT_TRUE(arguments->has("help")) << testing::PrintToString(args);
    }
}

} // namespace
