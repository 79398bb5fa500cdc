// SPDX-License-Identifier: MIT
// picdem-log: turns logs written by picdem-logger into CSV, a chart, a daily
// summary or points for other systems, a command each from the table of
// commands.
#include "logtool/arguments.h"
#include "logtool/command_table.h"
#include "logtool/common/exit_status.h"
#include "logtool/common/message.h"
#include "logtool/help.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

// Says what is wrong with the command line, on one line, then the usage of
// the command (null for picdem-log itself) and where its help is.
int usage_problem(const Command* command, const std::string& problem) {
    say("%s", problem.c_str());
    std::fputs(usage_hint(command).c_str(), stderr);
    return exit_status::usage;
}

// A message, a help text or CSV that could not be written makes a run that
// seemed to succeed a failure. A failure that the CSV's writer has reported
// already leaves nothing to flush.
int after_output_checked(int status) {
    if (std::fflush(stdout) != 0) {
        say("cannot write standard output: %s", std::strerror(errno));
    }
    const bool failed = std::ferror(stdout) != 0 || std::ferror(stderr) != 0;
    // A status above it says already that the command failed.
    return failed && status < exit_status::output_failed ? exit_status::output_failed : status;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usage_problem(nullptr, "no command given");
    }
    if (args[0] == "-h" || args[0] == "--help") {
        std::fputs(main_help().c_str(), stdout);
        return exit_status::clean;
    }
    if (args[0] == "--version") {
        std::fputs("picdem-log " PICDEM_LOG_VERSION "\n", stdout);
        return exit_status::clean;
    }
    const Command* const command = find_command(args[0]);
    if (command == nullptr) {
        const bool option = args[0].starts_with('-');
        return usage_problem(nullptr,
                             option ? "unknown option: " + args[0].substr(0, args[0].find('='))
                                    : "unknown command: " + args[0]);
    }
    set_message_command(command->name);
    std::string problem;
    const auto arguments =
        parse_arguments(command->line.options, {args.begin() + 1, args.end()}, problem);
    if (!arguments) {
        return usage_problem(command, problem);
    }
    if (arguments->has("help")) {
        std::fputs(command_help(*command).c_str(), stdout);
        return exit_status::clean;
    }
    const Outcome outcome = command->line.run(*arguments);
    if (const auto* const misuse = std::get_if<UsageProblem>(&outcome)) {
        return usage_problem(command, misuse->text);
    }
    return std::get<int>(outcome);
}

} // namespace

// An exception that gets this far is a fault: the abort leaves a core to find it by.
int main(int argc, char** argv) { // NOLINT(bugprone-exception-escape)
    return after_output_checked(run({argv + 1, argv + argc}));
}
