// The subcommands of mfnr; each returns the process exit code.
#pragma once

#include "burst_runner.h"
#include "cli_args.h"

int cmd_run(arg_list &args);
int cmd_choose(arg_list &args);
int cmd_demo(arg_list &args);
int cmd_inspect(arg_list &args);
int cmd_tuning(arg_list &args);
int cmd_replay(arg_list &args);

// Prints "mfnr <command>: error: <message>" to stderr and returns the status's code.
int report_failure(const char *command, const tool_status &status);

extern const char kExitCodesHelp[];

// Shared by run and demo.
tool_status enable_dumps(const std::string &dir);
// Whole stages only, unless all_steps.
void print_burst_summary(const burst_result &r, int frame_count, bool all_steps);
