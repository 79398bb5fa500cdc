// SPDX-License-Identifier: MIT
// The man page against the table of commands that picdem-log dispatches
// from: every command in the SYNOPSIS, in a section of its own and in the
// EXIT STATUS, every option in a list of options, and no command in the
// SYNOPSIS that is gone.
#include "logtool/command_table.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// A name as the man page's source writes it: every "-" as "\-".
std::string roff(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return escaped;
}

struct ManPage {
    std::vector<std::string> synopsis;    // the lines of the SYNOPSIS
    std::vector<std::string> sections;    // the titles of .SS
    std::vector<std::string> tags;        // the lines after .TP
    std::vector<std::string> exit_status; // the lines of the EXIT STATUS
};

ManPage read_man_page() {
    std::istringstream text(read_file(PICDEM_LOG_MAN_PAGE));
    ManPage page;
    std::string section;
    bool tag_next = false;
    for (std::string line; std::getline(text, line);) {
        if (tag_next) {
            page.tags.push_back(line);
        }
        tag_next = line == ".TP";
        if (line.starts_with(".SH ")) {
            section = line.substr(4);
        } else if (line.starts_with(".SS ")) {
            page.sections.push_back(line.substr(4));
        } else if (section == "SYNOPSIS") {
            page.synopsis.push_back(line);
        } else if (section == "\"EXIT STATUS\"") {
            page.exit_status.push_back(line);
        }
    }
    return page;
}

bool holds(const std::vector<std::string>& lines, const std::string& text) {
    return std::ranges::any_of(
        lines, [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(ManPage, HasEveryCommandAndOptionOfTheTable) {
    const ManPage page = read_man_page();
    ASSERT_FALSE(page.synopsis.empty());
    for (const Command& command : commands()) {
        const std::string name(command.name);
        EXPECT_TRUE(std::ranges::count(page.synopsis, ".B picdem-log " + name) == 1) << name;
        EXPECT_TRUE(std::ranges::count(page.sections, name) == 1) << name;
        for (const OptionSpec& option : command.line.options) {
            if (option.takes == Takes::settings) {
                continue;
            }
            const std::string spelled = "\\-\\-" + roff(option.name);
            const std::string letter =
                option.letter != 0 ? "\\-" + std::string(1, option.letter) : spelled;
            EXPECT_TRUE(std::ranges::any_of(page.tags,
                                            [&](const std::string& tag) {
                                                return tag.find(spelled) != std::string::npos &&
                                                       tag.find(letter) != std::string::npos;
                                            }))
                << name << " " << option.name;
        }
    }
    EXPECT_TRUE(holds(page.tags, "\\-h") && holds(page.tags, "\\-\\-help"));
    for (const std::string& line : page.synopsis) {
        if (line.starts_with(".B picdem-log ")) {
            EXPECT_NE(find_command(line.substr(14)), nullptr) << line;
        }
    }
}

// Each command's statuses under its name, in bold: ".B follow", ".BR csv ,".
TEST(ManPage, SaysTheExitStatusesOfEveryCommand) {
    const ManPage page = read_man_page();
    for (const Command& command : commands()) {
        const std::string name(command.name);
        EXPECT_TRUE(std::ranges::any_of(page.exit_status, [&name](const std::string& line) {
            return line == ".B " + name || line.starts_with(".BR " + name + " ");
        })) << name;
    }
}

} // namespace
