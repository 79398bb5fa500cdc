// SPDX-License-Identifier: MIT
// The man page against the table of commands that picdem-log dispatches
// from: every command in the SYNOPSIS, in a section of its own and in the
// EXIT STATUS, every option in a list of options, and no command in the
// SYNOPSIS that is gone; and against the settings that each sink declares.
#include "logtool/command_table.h"
#include "logtool/sinks/sinks.h"
#include "tests/logtool/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// An entry of a list: the line after .TP, and the lines up to the next
// entry or paragraph.
struct Entry {
    std::string tag;
    std::string text;
};

struct ManPage {
    std::vector<std::string> synopsis;    // the lines of the SYNOPSIS
    std::vector<std::string> sections;    // the titles of .SS
    std::vector<std::string> tags;        // the lines after .TP
    std::vector<std::string> exit_status; // the lines of the EXIT STATUS
    // The entries under each .SS, by its title without quotes.
    std::map<std::string, std::vector<Entry>> entries;
};

ManPage read_man_page() {
    std::istringstream text(read_file(PICDEM_LOG_MAN_PAGE));
    ManPage page;
    std::string section;
    std::string subsection;
    bool tag_next = false;
    bool in_entry = false;
    for (std::string line; std::getline(text, line);) {
        if (tag_next) {
            page.tags.push_back(line);
            page.entries[subsection].push_back({line, ""});
            in_entry = true;
        } else if (line.starts_with(".PP") || line.starts_with(".S")) {
            in_entry = false;
        } else if (in_entry && line != ".TP") {
            page.entries[subsection].back().text += line + "\n";
        }
        tag_next = line == ".TP";
        if (line.starts_with(".SH ")) {
            section = line.substr(4);
            subsection.clear();
        } else if (line.starts_with(".SS ")) {
            page.sections.push_back(line.substr(4));
            subsection = line.substr(4);
            std::erase(subsection, '"');
        } else if (section == "SYNOPSIS") {
            page.synopsis.push_back(line);
        } else if (section == "\"EXIT STATUS\"") {
            page.exit_status.push_back(line);
        }
    }
    return page;
}

// The words of a tag such as `.BR user ", " password`, its macro left out.
std::vector<std::string> words_of(const std::string& tag) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : tag.substr(tag.find(' ') + 1) + " ") {
        if (c == ' ' || c == ',' || c == '"') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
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
        for (const OptionInfo& option : command.line.options) {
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

// Each sink's section lists every setting it declares, with the default
// where there is one, and no setting that it does not declare.
TEST(ManPage, ListsEverySettingOfEverySink) {
    const ManPage page = read_man_page();
    for (const SinkKind* kind : sink_table()) {
        const std::string section = "The sink " + std::string(kind->kind);
        ASSERT_TRUE(page.entries.contains(section)) << section;
        const std::vector<Entry>& entries = page.entries.at(section);
        for (const SettingInfo& setting : kind->settings) {
            const auto entry = std::ranges::find_if(entries, [&](const Entry& e) {
                return std::ranges::count(words_of(e.tag), roff(setting.key)) == 1;
            });
            ASSERT_NE(entry, entries.end()) << section << ": " << setting.key;
            EXPECT_NE(entry->text.find(roff(setting.fallback)), std::string::npos)
                << section << ": " << setting.key << " defaults to " << setting.fallback << " in\n"
                << entry->text;
        }
        for (const Entry& entry : entries) {
            for (const std::string& word : words_of(entry.tag)) {
                EXPECT_TRUE(std::ranges::any_of(
                    kind->settings,
                    [&](const SettingInfo& setting) { return roff(setting.key) == word; }))
                    << section << ": " << word << " is no setting";
            }
        }
    }
}

} // namespace
