/*
 * Passes argv as a counted span to the shared entry and returns zero once that call returns.
 */
#include "entry/entry.h"

int main(int argc, char** argv)
{
    velmora::main_entry({ argv, static_cast<size_t>(argc) });
    return 0;
}
