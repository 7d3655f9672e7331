// Prints the help file the program would show when its executable lies in
// the directory given, by the program's own lookup; exits 1 when none is found.

#include <cstdio>

#include "help/core/helplocate.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: talvorin_helplookup PROGRAM_DIRECTORY\n", stderr);
        return 2;
    }
    using namespace talvorin::help;
    const auto found = findHelpFile(helpFileCandidates(argv[1], installedDataDirectory()));
    if (!found)
        return 1;
    std::puts(found->c_str());
    return 0;
}
