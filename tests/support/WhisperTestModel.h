#pragma once
// A whisper.cpp model with synthetic weights, small enough to make in a test: one
// encoder and one decoder layer, English vocabulary size (51864 tokens, of which the
// file names only a few; " " among them, which whisper.cpp looks up unguarded).
// Every weight is zero but the decoder's positional and token embeddings, which are
// set so that each decoding window, whatever its audio, reads
// "<|0.00|> WORD1 WORD2 ... <|SECONDS|>" and ends: the words spread over the first
// `windowSeconds` of every window, after which whisper.cpp moves on by that much.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

// Writes the model file and returns its path. `words` are the tokens' texts, each
// with its leading space (" alpha"); at most 40.
std::filesystem::path makeWhisperTestModel(const std::filesystem::path& file, const std::vector<std::string>& words,
                                           double windowSeconds = 2.0);

}  // namespace brevanto::testing
