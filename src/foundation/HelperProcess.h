#pragma once
// Thread: any (it blocks while the helper runs). Helper programs started for one
// piece of work each: in a process group of their own (Chromium starts helpers of
// its own), their error output into a file, the whole group ended at a limit and
// afterwards, so nothing a helper starts outlives it and no helper hangs its caller.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brevanto {

// Where the page program (brevanto-web, the one program that carries Chromium)
// sits: beside the running program, then where an install puts it beside the
// whole program; empty when neither holds it.
std::filesystem::path defaultWebHelper();

// Runs args[0] with args[1...] and waits for it, at most `limit`. `name` names the
// helper in the sentences thrown (brevanto::Error): "The <name> could not start",
// "ran past its limit of N s and was stopped", "stopped on signal N", and for a
// non-zero exit the last line it wrote to its error output (else "failed (status N)").
void runHelper(const std::vector<std::string>& args, const std::filesystem::path& errors,
               std::chrono::milliseconds limit, const std::string& name);

// As runHelper, but a non-zero exit is returned (the status) instead of thrown; a
// helper that cannot start, runs past `limit` or stops on a signal still throws.
// `environment` ("NAME=value" each) replaces this program's when not empty.
int runHelperForStatus(const std::vector<std::string>& args, const std::filesystem::path& errors,
                       std::chrono::milliseconds limit, const std::string& name,
                       const std::vector<std::string>& environment = {});

// The last line of a helper's error output, at most 400 bytes.
std::string lastErrorLine(const std::filesystem::path& errors);

}  // namespace brevanto
