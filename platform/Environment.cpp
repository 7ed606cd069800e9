/*
 * Copies environ into wide entries, in order, by the Latin-1 rule; a null environ gives an empty
 * block.
 */
#include "platform/Environment.h"

#include "platform/Latin1.h"

extern char** environ;

EnvironmentBlock ReadProcessEnvironment() {
    EnvironmentBlock block;
    if (!environ) return block;
    for (char** entry = environ; *entry; ++entry)
        block.push_back(Latin1ToWide(*entry));
    return block;
}
