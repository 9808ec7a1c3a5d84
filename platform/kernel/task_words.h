// The words of the task's command line as the host hands them over, in the
// program's code page; InitTask joins them into the argument string.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The words after the program's name.  Each host's own (its
// kernel/task_words.cpp): POSIX takes argv as it is; Windows, whose argv is
// in the ANSI code page and loses what that lacks, takes the process's
// UTF-16 words when argv is the process's own.
std::vector<std::string> HostTaskWords(int argc, char** argv);

}  // namespace plat
