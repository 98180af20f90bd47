#pragma once
// Every command word the program knows, with its usage, help and options: the one
// table both the front a person runs and the whole program read, so that help,
// refusals and options read the same whichever answers.

#include <span>

#include "CommandLine.h"

namespace brevanto::cli {

// An entry whose function is empty is answered by the whole program: the front
// hands the same arguments on to it (Front.cpp says why).
std::span<const Command> commandTable();

}  // namespace brevanto::cli
