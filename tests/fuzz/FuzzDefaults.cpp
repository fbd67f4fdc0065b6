// Linked into every libFuzzer binary (not the corpus replays): the length
// limit of FuzzSupport.h becomes libFuzzer's default, so a long seed file
// does not raise the limit for every input. A -max_len given on the command
// line still wins.
#include "FuzzSupport.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return 0;
    static std::string limit = "-max_len=" + std::to_string(kMaxFuzzInput);
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, limit.data());
    args.push_back(nullptr);
    *argc = int(args.size() - 1);
    *argv = args.data();
    return 0;
}
